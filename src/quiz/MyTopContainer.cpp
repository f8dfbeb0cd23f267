/*
 * Keeps a visibility flag and an ordered list of names, and reports each change on standard
 * output.
 */
#include "quiz/MyTopContainer.h"

#include <algorithm>
#include <iostream>

namespace Main::Question::Quiz {

void MyTopContainer::Show() {
    _isVisible = true;
    std::cout << Name << " is shown." << std::endl;
}

void MyTopContainer::Hide() {
    _isVisible = false;
    std::cout << Name << " is hidden." << std::endl;
}

void MyTopContainer::AddElement(const std::string& element) {
    _elements.push_back(element);
    std::cout << element << " added to " << Name << "." << std::endl;
}

// Takes out one match per call and keeps the order of the rest: removing "a" from a, b, a leaves
// b, a. A name that is not there changes nothing.
void MyTopContainer::RemoveElement(const std::string& element) {
    auto it = std::find(_elements.begin(), _elements.end(), element);
    if (it == _elements.end()) {
        std::cout << element << " not found in " << Name << "." << std::endl;
        return;
    }
    _elements.erase(it);
    std::cout << element << " removed from " << Name << "." << std::endl;
}

void MyTopContainer::ListElements() {
    std::cout << "Elements in " << Name << std::endl;
}

}  // namespace Main::Question::Quiz

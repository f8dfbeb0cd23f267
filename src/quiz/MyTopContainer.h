#pragma once
// A named container of element names that says on standard output, one line
// per call, what happened to it. Main thread only.

#include <string>
#include <vector>

namespace Main::Question::Quiz {

class MyTopContainer {
public:
    explicit MyTopContainer(std::string name) : Name(std::move(name)) {}

    std::string Name;
    bool IsVisible() const { return _isVisible; }
    const std::vector<std::string>& elements() const { return _elements; }

    void Show();
    void Hide();
    void AddElement(const std::string& element);
    // Removes the first element of that name.
    void RemoveElement(const std::string& element);
    void ListElements();

private:
    bool _isVisible = false;
    std::vector<std::string> _elements;
};

}  // namespace Main::Question::Quiz

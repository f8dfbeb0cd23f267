/*
 * Stores the title and pushes it once to a text child that already exists.
 */
#include "platform/ui/Label.h"

#include "platform/ui/TextField.h"

namespace manna::ui {

void Label::SetTitle(std::string title) {
    title_ = std::move(title);
    if (auto* child = GetChild("title"))
        if (auto* field = child->AsTextField())
            field->SetText(title_);
}

}  // namespace manna::ui

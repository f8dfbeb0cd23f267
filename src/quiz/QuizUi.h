#pragma once
// Where the quiz's UI comes from: the UI package "Quiz" of the game's
// package, with its components for the panel, the question view, the two
// dialogs and the coin. Helpers to make a component (an empty one when the
// package or the component is missing, so the quiz still runs unseen) and to
// read a typed part of a component that stays valid while it is held.
// Main thread only.

#include <memory>
#include <string>

#include "platform/ui/UiComponent.h"

namespace Main::Question::Quiz {

class QuizUi {
public:
    QuizUi() = delete;
    static constexpr const char* PKG_NAME = "Quiz";
    static constexpr const char* PANEL = "QuestionPanel";
    static constexpr const char* VIEW = "QuestionView";
    static constexpr const char* GUIDE = "QuestionGuide";
    static constexpr const char* REWARD = "QuestionReward";
    static constexpr const char* COIN = "Coin";

    // Registers the package through the game's resource loader when it is
    // not registered yet; false when it cannot be had.
    static bool EnsurePackage();
    // A new component of the package, or a new empty component named after it.
    static std::shared_ptr<manna::ui::UiComponent> Create(const std::string& component);

    // The child of that name as a T, shared; null when absent or another kind.
    template <typename T>
    static std::shared_ptr<T> Part(const manna::ui::UiComponent* parent, const std::string& name) {
        auto* child = parent ? parent->GetChild(name) : nullptr;
        return child ? std::dynamic_pointer_cast<T>(child->shared_from_this()) : nullptr;
    }
};

}  // namespace Main::Question::Quiz

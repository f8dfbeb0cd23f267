#include "quiz/QuizUi.h"

#include "background/ResManager.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/ui/Package.h"

namespace Main::Question::Quiz {

bool QuizUi::EnsurePackage() {
    if (manna::ui::Package::GetByName(PKG_NAME))
        return true;
    // Only the game's resources hold the package; without them the quiz runs unseen.
    if (!manna::assets::ResourceModule::Current())
        return false;
    return Main::Manager::ResManager::AddUiPackage(PKG_NAME) != nullptr;
}

std::shared_ptr<manna::ui::UiComponent> QuizUi::Create(const std::string& component) {
    if (auto* package = manna::ui::Package::GetByName(PKG_NAME);
        package && package->HasComponent(component))
        if (auto node =
                std::dynamic_pointer_cast<manna::ui::UiComponent>(package->CreateObject(component)))
            return node;
    auto node = std::make_shared<manna::ui::UiComponent>();
    node->SetName(component);
    return node;
}

}  // namespace Main::Question::Quiz

#include "quiz/QuizUi.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "background/ResManager.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/framework/PreloadWork.h"
#include "platform/ui/Package.h"
#include "quiz/QuestionModel.h"
#include "quiz/QuizLevelTable.h"

namespace Main::Question::Quiz {

namespace {

// The quiz opens in the frame the game starts: its UI package and its level
// table are read and parsed while the boot preloads, on a worker, and only
// handed over on the main thread. What fails here is left for the first use,
// which reports it.
const std::string kDescription = std::string(QuizUi::PKG_NAME) + "_desc";

bool InGame(const std::string& address) {
    const auto* module = manna::assets::ResourceModule::Current();
    return module && module->GetAssetInfo(address).has_value();
}

// What the game's resources hold, as the main thread found when the step entered.
std::atomic<bool> g_hasPackage{false}, g_hasTable{false};

const bool kPreparedWhilePreloading = [] {
    manna::framework::PreloadWork::Add(
        "quiz",
        []() -> std::function<void()> {
            // Held in shared wrappers: a main part must be copyable.
            auto package = std::make_shared<std::unique_ptr<manna::ui::Package>>();
            auto table = std::make_shared<std::optional<std::vector<QuestionLevel>>>();
            std::string error;
            if (g_hasPackage)
                *package = manna::ui::Package::Prepare(QuizUi::PKG_NAME,
                                                       Main::Manager::ResManager::Loader(), error);
            if (g_hasTable)
                *table = QuizLevelTable::Load(error);
            return [package, table] {
                if (*package && !manna::ui::Package::GetByName(QuizUi::PKG_NAME))
                    manna::ui::Package::Add(std::move(*package));
                if (*table && !QuestionModel::Inst().HasLevelTable())
                    QuestionModel::Inst().SetLevelTable(std::move(**table));
            };
        },
        // Only a game whose resources hold the quiz, where they can be read
        // at once (a web game streams its bundles: its first use loads them).
        [] {
            const auto* module = manna::assets::ResourceModule::Current();
            if (!module || module->playMode() == manna::assets::PlayMode::WebPlayMode)
                return false;
            g_hasPackage = InGame(kDescription);
            g_hasTable = InGame(QuizLevelTable::kAddress);
            return g_hasPackage || g_hasTable;
        });
    return true;
}();

}  // namespace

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
    // Also reached when the created object is not a UiComponent, so the result is never null.
    auto node = std::make_shared<manna::ui::UiComponent>();
    node->SetName(component);
    return node;
}

}  // namespace Main::Question::Quiz

#pragma once
// The sample game logic's entry component. Created by the boot on the scene
// object "GameMgr" once the module is loaded: it says that the game has
// started and reads the game's configuration through the resource module.

#include <memory>
#include <optional>
#include <string>

#include "manna/platform/engine/Component.h"

namespace GameLogic {

class GameMgr : public manna::engine::Component {
public:
    // The configuration the game reads at start.
    static constexpr const char* kConfigAddress = "Config/game.json";

    // The configuration's "title", once read; none before or when it failed.
    const std::optional<std::string>& title() const { return title_; }

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    void ReadConfig();
    std::optional<std::string> title_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace GameLogic

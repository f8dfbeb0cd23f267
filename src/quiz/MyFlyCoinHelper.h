#pragma once
// The coin flight after a right answer: num coins (the package's component
// "Coin") appear on the UI root at the start position and fly to the end
// position, one after another; each is removed when it lands, and onFlyEnd
// runs when the last one has landed. onFlyEnd2 runs at once. Positions are
// in screen pixels. The flight it returns can be stopped: its coins leave the
// root at once and onFlyEnd never runs (the owner of the flight is going).
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/tween/Tween.h"
#include "platform/ui/UiComponent.h"
#include "platform/ui/Vector2.h"

namespace Main::Question::Quiz {

class MyFlyCoinHelper {
public:
    MyFlyCoinHelper() = delete;
    static constexpr float kFlightSeconds = 0.6f;
    static constexpr float kStaggerSeconds = 0.08f;

    class Flight {
    public:
        void Stop();
        bool Landed() const;

    private:
        friend class MyFlyCoinHelper;
        std::vector<std::shared_ptr<manna::ui::UiComponent>> _coins;
        std::vector<std::shared_ptr<manna::tween::Tween>> _tweens;
    };

    static std::shared_ptr<Flight> PlayFlyCoinToOther(manna::ui::Vector2 endPos, int32_t num,
                                                      manna::ui::Vector2 tStartPos,
                                                      std::function<void()> onFlyEnd,
                                                      std::function<void()> onFlyEnd2);
    // Coins on the root now.
    static size_t FlyingCount();
};

}  // namespace Main::Question::Quiz

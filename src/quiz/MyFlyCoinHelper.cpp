#include "quiz/MyFlyCoinHelper.h"

#include <memory>

#include "platform/tween/Tween.h"
#include "platform/ui/Root.h"
#include "quiz/QuizUi.h"

namespace Main::Question::Quiz {

namespace {
constexpr const char* kCoinName = "flyCoin";
}

std::shared_ptr<MyFlyCoinHelper::Flight> MyFlyCoinHelper::PlayFlyCoinToOther(
    manna::ui::Vector2 endPos, int32_t num, manna::ui::Vector2 tStartPos,
    std::function<void()> onFlyEnd, std::function<void()> onFlyEnd2) {
    auto result = std::make_shared<Flight>();
    auto& root = manna::ui::Root::Instance();
    const manna::ui::Vector2 from = root.GlobalToLocal(tStartPos);
    const manna::ui::Vector2 to = root.GlobalToLocal(endPos);
    auto landed = std::make_shared<int32_t>(0);
    for (int32_t i = 0; i < num; ++i) {
        auto coin = QuizUi::Create(QuizUi::COIN);
        coin->SetName(kCoinName);
        const manna::ui::Vector2 half{coin->width() / 2.0f, coin->height() / 2.0f};
        coin->SetXY(from.x - half.x, from.y - half.y);
        root.AddChild(coin);
        auto flight =
            manna::tween::TweenFloat(0.0f, 1.0f, kFlightSeconds, [coin, from, to, half](float t) {
                const auto p = manna::ui::Lerp(from, to, t) - half;
                coin->SetXY(p.x, p.y);
            });
        flight->SetDelay(kStaggerSeconds * static_cast<float>(i));
        flight->OnComplete([coin, landed, num, onFlyEnd] {
            coin->Dispose();
            if (++*landed == num && onFlyEnd)
                onFlyEnd();
        });
        result->_coins.push_back(coin);
        result->_tweens.push_back(flight);
    }
    if (onFlyEnd2)
        onFlyEnd2();
    return result;
}

void MyFlyCoinHelper::Flight::Stop() {
    for (const auto& tween : _tweens)
        tween->Kill();
    for (const auto& coin : _coins)
        if (!coin->isDisposed())
            coin->Dispose();
    _tweens.clear();
    _coins.clear();
}

bool MyFlyCoinHelper::Flight::Landed() const {
    for (const auto& tween : _tweens)
        if (tween->IsActive())
            return false;
    return true;
}

size_t MyFlyCoinHelper::FlyingCount() {
    size_t count = 0;
    for (const auto& child : manna::ui::Root::Instance().children())
        if (child->name() == kCoinName)
            ++count;
    return count;
}

}  // namespace Main::Question::Quiz

#include "quiz/QuestionPanel.h"

#include <algorithm>
#include <limits>

#include "platform/engine/Engine.h"
#include "platform/framework/EventBus.h"
#include "platform/framework/Log.h"
#include "platform/framework/Settings.h"
#include "platform/ui/Root.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transition.h"
#include "platform/ui/WindowLayer.h"
#include "quiz/MyFlyCoinHelper.h"
#include "quiz/QuestionGuideView.h"
#include "quiz/QuestionModel.h"
#include "quiz/QuestionRewardView.h"
#include "quiz/QuestionView.h"
#include "quiz/QuizUi.h"

namespace Main::Question::Quiz {

namespace {
using manna::framework::EventBus;
using manna::framework::Log;

constexpr float kGuideDelay = 1.067f;
constexpr float kCoinFlight = 1.233f;
constexpr float kFinishAfterLastRight = 0.456f;
constexpr float kFinish = 0.233f;
constexpr float kRewardDelay = 0.233f;
constexpr float kLeaveAfterReward = 1.233f;
constexpr float kExit = 0.133f;
constexpr const char* kQuestionSlot = "QuizPos";

struct Registry {
    uint64_t engine = 0;
    std::vector<std::shared_ptr<QuestionPanel>> open;
};
// Panels of the running engine only; a new engine starts with none.
std::vector<std::shared_ptr<QuestionPanel>>& Open() {
    static auto* registry = new Registry();
    auto* engine = manna::engine::Engine::Current();
    const uint64_t id = engine ? engine->id() : 0;
    if (registry->engine != id) {
        registry->engine = id;
        registry->open.clear();
    }
    return registry->open;
}

// Adds in 64 bits and clamps, so a total at the limit stays there: 2147483647 + 10 gives
// 2147483647 instead of overflowing.
int32_t SaturatingAdd(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
}  // namespace

std::shared_ptr<QuestionPanel> QuestionPanel::TryShow() {
    // One quiz at a time: two panels would both take every answer event.
    for (const auto& open : Open())
        if (!open->_exiting && !open->_disposed)
            return open;
    // Init uses weak_from_this, which works only once a shared pointer owns the panel, so this
    // set-up cannot move into the constructor. The list then keeps the panel alive until Dispose
    // or a change of engine.
    auto panel = std::make_shared<QuestionPanel>();
    Open().push_back(panel);
    panel->Init({});
    return panel;
}

std::vector<std::shared_ptr<QuestionPanel>> QuestionPanel::OpenPanels() {
    return Open();
}

QuestionPanel::QuestionPanel()
    : _timers([this]() -> std::shared_ptr<const void> {
          return _disposed ? nullptr : shared_from_this();
      }) {}
QuestionPanel::~QuestionPanel() = default;

int32_t QuestionPanel::CoinsPerRightAnswer() {
    int32_t coins = DEFAULT_COINS_PER_RIGHT_ANSWER;
    try {
        coins = manna::framework::Settings::Current().GetInt(COINS_SETTING,
                                                             DEFAULT_COINS_PER_RIGHT_ANSWER);
    } catch (const std::exception& e) {
        Log::Error("[Quiz] Failed to read the setting '{}': {}; using {}", COINS_SETTING, e.what(),
                   DEFAULT_COINS_PER_RIGHT_ANSWER);
    }
    // A negative setting counts as 0, so a right answer cannot take coins away.
    return std::max(0, coins);
}

void QuestionPanel::Init(const Args&) {
    QuizUi::EnsurePackage();
    SelfNode = QuizUi::Create(QuizUi::PANEL);
    auto& root = manna::ui::Root::Instance();
    SelfNode->SetSize(root.width(), root.height());
    root.AddChild(SelfNode);
    SetViewData({});
    _coinNum = 0;
    _icon = QuizUi::Part<manna::ui::UiComponent>(SelfNode.get(), "coinIcon");
    if (!_icon)
        _icon = std::make_shared<manna::ui::UiComponent>();
    UpdateIcon();
    BuildQuestion();
    // The dialogs' nodes are built with the panel, not in the frames they show in.
    auto& layer = manna::ui::WindowLayer::Instance();
    layer.Prepare(QuizUi::PKG_NAME, QuizUi::GUIDE);
    layer.Prepare(QuizUi::PKG_NAME, QuizUi::REWARD);
    RegisterEvents();
    PlayEnter();
    OnPageShowEvent();
    Log::Info("[Quiz] The quiz panel opened at level {}, question {}",
              QuestionModel::Inst().nowConfigLevelId(), QuestionModel::Inst().PlayIndex());
}

void QuestionPanel::SetViewData(const Args&) {
    _viewData = QuestionViewData{};
    if (_viewData.viewName.empty())
        _viewData.viewName = "game";
}

void QuestionPanel::RegisterEvents() {
    auto& bus = EventBus::Instance();
    std::weak_ptr<QuestionPanel> weak = weak_from_this();
    // The handlers hold the panel weakly, so a registration neither keeps it alive nor acts on it
    // after Dispose.
    auto live = [weak] {
        auto self = weak.lock();
        return self && !self->_disposed ? self : nullptr;
    };
    bus.AddListener(this, EVENT_BACK_FOCUS, EventBus::Handler([live](const EventBus::Args&) {
                        if (auto self = live())
                            self->OnBackFocus();
                    }));
    bus.AddListener(this, EVENT_RIGHT_ANSWER, EventBus::Handler([live](const EventBus::Args& args) {
                        auto self = live();
                        if (!self)
                            return;
                        // An event without arguments, or whose first one is not a Vector2, still
                        // counts as a right answer; the coins then start from a default position.
                        const auto* position =
                            args.empty() ? nullptr : std::any_cast<manna::ui::Vector2>(&args[0]);
                        self->OnClickAnswer(position ? *position : manna::ui::Vector2{});
                    }));
    bus.AddListener(this, EVENT_WRONG_ANSWER, EventBus::Handler([live](const EventBus::Args&) {
                        if (auto self = live())
                            self->OnClickError();
                    }));
    _backKeyHandler = manna::ui::WindowLayer::Instance().AddBackKeyHandler([live] {
        auto self = live();
        return self ? self->OnKeyBack() : false;
    });
}

void QuestionPanel::BuildQuestion() {
    QuestionModel::Inst().OnQuizStart();
    // The next question reuses the nodes of the one before (a new view over
    // them sets every text, page and sign again): building them anew is most
    // of a question's cost.
    std::shared_ptr<manna::ui::UiComponent> node;
    if (_quizView) {
        _quizView->Dispose();
        node = std::move(_quizView->SelfNode);
    }
    if (!node || node->isDisposed()) {
        node = QuizUi::Create(QuizUi::VIEW);
        if (auto* slot = SelfNode->GetChild(kQuestionSlot))
            node->SetXY(slot->x(), slot->y());
        SelfNode->AddChild(node);
    }
    _quizView = std::make_shared<QuestionView>();
    _quizView->SelfNode = std::move(node);
    _quizView->Init({});
    _answerOpen = true;
    Log::Info("[Quiz] Question {} (level {}): {}", QuestionModel::Inst().PlayIndex(),
              QuestionModel::Inst().nowConfigLevelId(),
              _quizView->levelConfig().quizTitle.value_or("(no question)"));
}

void QuestionPanel::PlayEnter() {
    if (auto* come = SelfNode->GetTransition("come"))
        come->Play();
    if (_quizView)
        _quizView->PlayEnter(nullptr);
    DelayDo(kGuideDelay, [this] {
        if (_exiting)
            return;
        _guide = std::make_shared<QuestionGuideView>();
        manna::ui::WindowLayer::Instance().Show(_guide, QuizUi::PKG_NAME, QuizUi::GUIDE);
        Log::Info("[Quiz] Guide shown: {}", QuestionGuideView::TITLE);
    });
}

void QuestionPanel::OnClickAnswer(manna::ui::Vector2 position) {
    if (!_answerOpen || _exiting || _disposed)
        return;
    _answerOpen = false;
    auto& model = QuestionModel::Inst();
    const int32_t coins = CoinsPerRightAnswer();
    _coinNum = SaturatingAdd(_coinNum, coins);
    model.SetCollectCoin(SaturatingAdd(model.CollectCoin(), coins));
    (void)SelfNode->GetChild("ComboPos");
    if (model.PlayIndex() >= QuestionModel::kSeriesLength)
        _isLastRight = true;
    Log::Info("[Quiz] Right answer on question {}: {} coins fly", model.PlayIndex(), FLY_COIN_NUM);
    _finishPending = true;
    PlayFlyCoin(position, Bind(&QuestionPanel::OnFinishOneQuiz));
}

void QuestionPanel::OnClickError() {
    if (!_answerOpen || _exiting || _disposed)
        return;
    _answerOpen = false;
    Log::Info("[Quiz] Wrong answer on question {}", QuestionModel::Inst().PlayIndex());
    // No coins fly, so the step that a right answer reaches after 1.233 s runs at once.
    OnFinishOneQuiz();
}

void QuestionPanel::OnFinishOneQuiz() {
    auto& model = QuestionModel::Inst();
    const int32_t index = model.PlayIndex();
    _finishPending = false;
    model.OnFinishOneQuzi();
    // A stored series past its end (the app stopped before the reset) ends
    // here too, rather than never.
    if (index >= QuestionModel::kSeriesLength)
        _endPending = true;
    DelayDo(_isLastRight ? kFinishAfterLastRight : kFinish, [this, index] {
        if (index >= QuestionModel::kSeriesLength) {
            _endPending = false;
            QuestionModel::Inst().EndOfSeries();
            ShowEndView();
            return;
        }
        if (_exiting)
            return;
        std::weak_ptr<QuestionPanel> weak = weak_from_this();
        _quizView->PlayExit([weak] {
            auto self = weak.lock();
            if (!self || self->_disposed || self->_exiting)
                return;
            self->BuildQuestion();
            self->_quizView->PlayEnter([] {});
        });
    });
}

void QuestionPanel::ShowEndView() {
    Log::Info("[Quiz] The series is over: {} coins", _coinNum);
    // The end has begun: a back key now must not start a second exit.
    _isTouchMask = true;
    std::weak_ptr<QuestionPanel> weak = weak_from_this();
    DelayDo(kRewardDelay, [this, weak] {
        TryShowQuizReward([weak] {
            if (auto self = weak.lock(); self && !self->_disposed)
                self->PlayExit(self->Bind(&QuestionPanel::Dispose));
        });
    });
}

void QuestionPanel::TryShowQuizReward(std::function<void()> action) {
    if (_exiting)
        return;
    // Without coins there is no dialog, and the exit follows without the wait after the reward.
    if (_coinNum <= 0) {
        if (action)
            action();
        return;
    }
    std::weak_ptr<QuestionPanel> weak = weak_from_this();
    // The declared type matters: boxed in std::any, a bare lambda would keep its own closure type,
    // and a read as std::function<void()> would not match. When called, it waits 1.233 s and then
    // runs action.
    std::function<void()> continuation = [weak, action] {
        if (auto self = weak.lock(); self && !self->_disposed)
            self->DelayDo(kLeaveAfterReward, action);
    };
    _reward = std::make_shared<QuestionRewardView>();
    _reward->InitData(Args{std::any(), _coinNum, continuation});
    manna::ui::WindowLayer::Instance().Show(_reward, QuizUi::PKG_NAME, QuizUi::REWARD);
    Log::Info("[Quiz] Reward dialog shown: {} x{}", QuestionRewardView::TITLE, _coinNum);
}

void QuestionPanel::PlayExit(std::function<void()> action) {
    if (_exiting || _disposed)
        return;
    // Set before the animations start, so a second call returns above, and a waiting guide or next
    // question is dropped.
    _exiting = true;
    _isTouchMask = true;
    _answerOpen = false;
    if (auto* out = SelfNode->GetTransition("out"))
        out->Play();
    if (_quizView)
        _quizView->PlayExit(nullptr);
    Log::Info("[Quiz] The quiz panel leaves");
    DelayDo(kExit, std::move(action));
}

void QuestionPanel::BackHome() {
    PlayExit(Bind(&QuestionPanel::Dispose));
}

void QuestionPanel::Dispose() {
    if (_disposed)
        return;
    _disposed = true;
    auto keepAlive = shared_from_this();
    EventBus::Instance().RemoveOwner(this);
    auto& layer = manna::ui::WindowLayer::Instance();
    layer.RemoveBackKeyHandler(_backKeyHandler);
    // Its dialogs go with it; the reward's continuation finds it disposed.
    if (_guide)
        layer.Dismiss(_guide.get());
    if (_reward)
        layer.Dismiss(_reward.get());
    _timers.CancelAll();
    for (const auto& flight : _flights)
        flight->Stop();
    _flights.clear();
    FinishSeriesBookkeeping();
    if (_quizView)
        _quizView->Dispose();
    if (SelfNode)
        SelfNode->Dispose();
    _quizView.reset();
    _icon.reset();
    SelfNode.reset();
    auto& open = Open();
    open.erase(std::remove(open.begin(), open.end(), keepAlive), open.end());
    Log::Info("[Quiz] The quiz panel is disposed");
}

void QuestionPanel::FinishSeriesBookkeeping() {
    // What the cancelled wrap-up of the last question would have done to the
    // model; no view is built or shown for it.
    auto& model = QuestionModel::Inst();
    if (_finishPending && model.PlayIndex() >= QuestionModel::kSeriesLength) {
        model.OnFinishOneQuzi();
        _endPending = true;
    }
    _finishPending = false;
    if (!_endPending)
        return;
    _endPending = false;
    model.EndOfSeries();
    Log::Info("[Quiz] The series ended as the panel left");
}

void QuestionPanel::TryDoAction(const std::function<void()>& action, const std::string& from) {
    if (action && from == "MainMenu")
        action();
}

// Reports the key as handled in both cases. Only the first press starts the exit, and none does
// once ShowEndView or PlayExit has set the mask.
bool QuestionPanel::OnKeyBack() {
    if (!_isTouchMask) {
        _isTouchMask = true;
        BackHome();
    }
    return true;
}

void QuestionPanel::OnPageShowEvent() {
    TryDoAction([] {}, "");
}

void QuestionPanel::UpdateIcon() {
    if (!_icon)
        return;
    // Shows the model's total, so a resumed series starts with the coins it already had.
    if (auto text = QuizUi::Part<manna::ui::TextField>(_icon.get(), "TextCoin"))
        text->SetText("x" + std::to_string(QuestionModel::Inst().CollectCoin()));
}

void QuestionPanel::PlayFlyCoin(manna::ui::Vector2 position, std::function<void()> onEnd) {
    auto icon = _icon;
    auto playIconCome = [icon] {
        if (icon && !icon->isDisposed())
            if (auto* come = icon->GetTransition("come"))
                come->Play();
    };
    const manna::ui::Vector2 iconCentre =
        icon->LocalToGlobal({icon->width() / 2.0f, icon->height() / 2.0f});
    std::erase_if(_flights, [](const auto& flight) { return flight->Landed(); });
    _flights.push_back(MyFlyCoinHelper::PlayFlyCoinToOther(iconCentre, FLY_COIN_NUM, position,
                                                           playIconCome, nullptr));
    DelayDo(kCoinFlight, [this, onEnd = std::move(onEnd)] {
        if (onEnd)
            onEnd();
        UpdateIcon();
    });
}

void QuestionPanel::DelayDo(float seconds, std::function<void()> action) {
    // After Dispose the action is dropped, not run.
    if (!_disposed)
        _timers.Add(seconds, std::move(action));
}

// Turns a member into a callback that does nothing once the panel is gone or disposed, so others
// may keep it longer than the panel lives.
std::function<void()> QuestionPanel::Bind(void (QuestionPanel::*member)()) {
    std::weak_ptr<QuestionPanel> weak = weak_from_this();
    return [weak, member] {
        if (auto self = weak.lock(); self && !self->_disposed)
            ((*self).*member)();
    };
}

}  // namespace Main::Question::Quiz

/*
 * Registers the book lights with the background panel and fades them when the screen changes.
 * InitSkel must run while the panel fills its skeleton table; the other operations name a light
 * and leave the work to the panel's alpha and state methods. ForLights picks the lights for each
 * operation, and IsTall decides whether the lower one takes part. Fades that start later are put
 * on a timer or given to the panel as a delay.
 */
#include "background/BookLightHelper.h"

#include <memory>
#include <string>

#include "background/GameBgConst.h"
#include "background/GameBgPanel.h"
#include "background/GameBgScaleHelper.h"
#include "platform/framework/Timers.h"
#include "platform/ui/Graph.h"

namespace Main {

using GameBg::BgAnimName;
using View::UI::Panel::Bg::GameBgPanel;

namespace {

constexpr float kLoadingDelay = 2.73f;
constexpr float kLoadingFade = 0.5f;
constexpr float kHome2GameDelay = 0.5f;
constexpr float kLightFade = 0.37f;

// The limit itself counts as tall: with a minimum ratio of 10/17, about 0.588, a 1000 by 1700
// screen drives the lower light and a 1080 by 1700 one, at about 0.635, does not.
bool IsTall() {
    return GameBg::GameBgScaleHelper::GetAspectRatio() <=
           GameBg::GameBgScaleHelper::GetMinAspectRatio();
}

// The lights an operation drives: the upper one, and the lower one on tall screens.
template <typename F>
void ForLights(F&& f) {
    f(BgAnimName::Booklight_u);
    if (IsTall())
        f(BgAnimName::Booklight_d);
}

// Drops the light to 0 at once and starts the fade when the timer fires. The panel is looked up
// again at that time, because the one seen now may be gone by then.
void FadeInLater(const std::string& name, float wait, float duration) {
    auto* panel = GameBgPanel::Inst();
    if (!panel)
        return;
    panel->SetSkelAlpha(name, 0);
    manna::framework::Timers::Instance().AddOnce(wait, [name, duration] {
        if (auto* p = GameBgPanel::Inst())
            p->PlaySkelAlpha(name, 0, 1, duration, 0, nullptr);
    });
}

}  // namespace

void BookLightHelper::InitSkel() {
    auto* panel = GameBgPanel::Inst();
    if (!panel)
        return;
    for (const std::string* name :
         {&BgAnimName::Booklight_d, &BgAnimName::Booklight_u, &BgAnimName::Booklight_u2}) {
        manna::ui::UiObject* child = panel->SelfNode ? panel->SelfNode->GetChild(*name) : nullptr;
        manna::ui::Graph* graph = child ? child->AsGraph() : nullptr;
        auto* object = panel->GetAnimObject(*name);
        auto* skeleton =
            object ? object->GetComponentInChildren<manna::skeleton::SkeletonAnimation>() : nullptr;
        if (graph && object)
            graph->SetNativeObject(std::make_shared<manna::ui::ObjectWrapper>(object));
        // Registered even when the skeleton is null; the panel's lookup then finds nothing and the
        // alpha calls below have no effect for that name.
        panel->AddSkel(*name, skeleton);
    }
    // Visibility is a property of the UI placeholder and alpha one of the skeleton, so both are
    // set. The lights start transparent, and the upper one is already visible for its first fade.
    panel->SetSkelVisible(BgAnimName::Booklight_u, true);
    panel->SetSkelVisible(BgAnimName::Booklight_d, IsTall());
    panel->SetSkelVisible(BgAnimName::Booklight_u2, false);
    panel->SetSkelAlpha(BgAnimName::Booklight_u, 0);
    panel->SetSkelAlpha(BgAnimName::Booklight_d, 0);
    panel->SetSkelAlpha(BgAnimName::Booklight_u2, 0);
}

void BookLightHelper::PlayLoading2Home() {
    auto* panel = GameBgPanel::Inst();
    if (!panel)
        return;
    ForLights([panel](const std::string& name) {
        panel->SetSkelState(name, "idle", false);
        // The light reaches full alpha at 2.73 + 0.5 = 3.23 s after the call.
        panel->PlaySkelAlpha(name, 0, 1, kLoadingFade, kLoadingDelay, nullptr);
    });
}

void BookLightHelper::PlayHome2Game() {
    auto* panel = GameBgPanel::Inst();
    if (!panel)
        return;
    ForLights([panel](const std::string& name) {
        // Set to 1 first, so the light is fully lit during the 0.5 s wait even if an earlier fade
        // left it part way. It is dark after 0.87 s.
        panel->SetSkelAlpha(name, 1);
        panel->PlaySkelAlpha(name, 1, 0, kLightFade, kHome2GameDelay, nullptr);
    });
}

void BookLightHelper::PlayGame2Home() {
    ForLights([](const std::string& name) {
        // The wait is the transition length less the fade: 2.27 - 0.37 = 1.90 s, so the fade ends
        // together with the transition. A changed Home2Game moves the start and keeps the fade
        // length.
        FadeInLater(name, GameBg::BgSkelTime::Home2Game - kLightFade, kLightFade);
    });
}

void BookLightHelper::SetGame2Home() {
    ForLights([](const std::string& name) { FadeInLater(name, 0, 0); });
}

void BookLightHelper::PlayGame2Complete() {}

void BookLightHelper::PlayComplete2Game() {}

void BookLightHelper::PlayComplete2Home() {
    PlayGame2Home();
}

bool BookLightHelper::IsShowLight_d() {
    return IsTall();
}

}  // namespace Main

/*
 * Chooses one of two sweep light objects by the logo flag, destroys the other and shows the chosen
 * one through a fixed UI placeholder. Init needs the panel instance and the scene to exist;
 * afterwards showing and hiding only switch the placeholder's visibility.
 */
#include "background/BookSweeplightHelper.h"

#include <memory>

#include "background/GameBgConst.h"
#include "background/GameBgLogoHelper.h"
#include "background/GameBgPanel.h"
#include "platform/ui/Graph.h"

namespace Main {

using GameBg::BgAnimName;
using View::UI::Panel::Bg::GameBgPanel;

void BookSweeplightHelper::Init() {
    auto* panel = GameBgPanel::Inst();
    if (!panel)
        return;
    if (GameBg::GameBgLogoHelper::IsChangeGameLogo()) {
        _sweeplightName = BgAnimName::Sweeplight01;
        panel->DestroyAnimObject(BgAnimName::Sweeplight);
    } else {
        _sweeplightName = BgAnimName::Sweeplight;
        panel->DestroyAnimObject(BgAnimName::Sweeplight01);
    }
    manna::ui::UiObject* child =
        panel->SelfNode ? panel->SelfNode->GetChild(_graphNodeName) : nullptr;
    if (auto* graph = child ? child->AsGraph() : nullptr) {
        // The object is looked up by the chosen name, while the placeholder name is the same for
        // both variants. If the object is missing, the placeholder simply gets no content.
        if (auto* object = panel->GetAnimObject(_sweeplightName))
            graph->SetNativeObject(std::make_shared<manna::ui::ObjectWrapper>(object));
        graph->SetVisible(true);
    }
    SetSweeplightVisible(false);
}

void BookSweeplightHelper::SetSweeplightVisible(bool value) {
    auto* panel = GameBgPanel::Inst();
    if (!panel || !panel->SelfNode)
        return;
    auto* child = panel->SelfNode->GetChild(_graphNodeName);
    // Writes only on a real change, so repeated show or hide calls leave the placeholder
    // untouched.
    if (child && child->visible() != value)
        child->SetVisible(value);
}

void BookSweeplightHelper::PlayShow() {
    SetSweeplightVisible(true);
}

void BookSweeplightHelper::PlayHide() {
    SetSweeplightVisible(false);
}

}  // namespace Main

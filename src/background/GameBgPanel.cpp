#include "background/GameBgPanel.h"

namespace View::UI::Panel::Bg {

namespace {
GameBgPanel* g_inst = nullptr;
}

GameBgPanel* GameBgPanel::Inst() {
    return g_inst;
}

void GameBgPanel::Awake() {
    g_inst = this;
}

void GameBgPanel::OnDestroy() {
    if (g_inst == this)
        g_inst = nullptr;
}

}  // namespace View::UI::Panel::Bg

/*
 * Builds the effect's UI node from the background package, hangs it under the caller's parent and
 * puts an instantiated template into its graph. The node is kept in a static pointer, which
 * showing and hiding act on, so both do nothing before the first successful build.
 */
#include "background/LuoyeHelper.h"

#include "background/BgTemplate.h"
#include "background/GameBgConst.h"
#include "background/GameBgPanel.h"
#include "platform/core/Errors.h"
#include "platform/ui/Package.h"
#include "platform/ui/Root.h"

namespace Main {

using View::UI::Panel::Bg::GameBgPanel;

void LuoyeHelper::OnInit(manna::ui::UiComponent* tParent) {
    if (!tParent)
        throw manna::core::ArgumentNullError("tParent");
    manna::ui::Package::AddPackage(GameBgPanel::PackagePath);
    auto node = std::dynamic_pointer_cast<manna::ui::UiComponent>(
        manna::ui::Package::CreateObject(GameBgPanel::PKG_NAME, "LuoyeView"));
    if (!node)
        return;
    auto& root = manna::ui::Root::Instance();
    node->SetSize(root.width(), root.height());
    // Keeps the node at the root's size when that changes later; the call above only sets the
    // present size.
    node->AddRelation(&root, manna::ui::RelationType::Size);
    node->SetName("LuoyeView");
    tParent->AddChild(node);
    node->Center();
    node->SetTouchable(false);
    // Must be stored before PlayShow at the end, which reaches the node only through this pointer.
    _selfNode = node;
    auto* effect = node->GetChild("Effect");
    SetLuoyeEffect(effect ? effect->AsGraph() : nullptr);
    // Replaces the centred position with an offset from the parent's middle: a parent 1080 wide
    // gives x = 540 + 159 = 699. It is computed once, from the parent's size at this moment.
    node->SetX(tParent->width() * 0.5f + 159.0f);
    node->SetY(tParent->height() * 0.5f - 309.0f);
    PlayShow();
}

void LuoyeHelper::SetLuoyeEffect(manna::ui::Graph* graph) {
    auto* instance =
        GameBg::BgTemplate::Instantiate(GameBg::BgTemplate::Folder + GameBg::BgAnimName::Luoye);
    if (!instance || !graph)
        return;
    graph->SetNativeObject(std::make_shared<manna::ui::ObjectWrapper>(instance));
    graph->SetVisible(true);
}

void LuoyeHelper::PlayShow() {
    if (_selfNode)
        _selfNode->SetVisible(true);
}

void LuoyeHelper::PlayHide() {
    if (_selfNode)
        _selfNode->SetVisible(false);
}

}  // namespace Main

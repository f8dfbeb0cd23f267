/*
 * Shows one skeleton effect in a UI component and fades it by writing the alpha of its slots.
 * OnInit builds the component, hangs the template instance in its placeholder and leaves it
 * hidden. PlayYeShow and PlayYeHide then find the skeleton again through the component and drive
 * it with tweens. The component is held in a static member, so the operations act on whichever one
 * OnInit stored last.
 */
#include "background/BgYeHelper.h"

#include "background/BgTemplate.h"
#include "background/GameBgConst.h"
#include "background/GameBgPanel.h"
#include "platform/core/Errors.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Package.h"
#include "platform/ui/Root.h"

namespace Main {

using manna::skeleton::SkeletonAnimation;
using manna::skeleton::SkeletonRef;
using View::UI::Panel::Bg::GameBgPanel;

namespace {
constexpr float kFade = 0.5f;

// The effect component, sized to the UI root and tied to its size.
std::shared_ptr<manna::ui::UiComponent> NewEffectView(manna::ui::UiComponent& parent,
                                                      const std::string& name) {
    // The package is added before CreateObject, which looks the component up in it by package and
    // component name.
    manna::ui::Package::AddPackage(GameBgPanel::PackagePath);
    auto node = std::dynamic_pointer_cast<manna::ui::UiComponent>(
        manna::ui::Package::CreateObject(GameBgPanel::PKG_NAME, "LuoyeView"));
    if (!node)
        return nullptr;
    auto& root = manna::ui::Root::Instance();
    // The size is set before Center, which needs it to work out the position; the relation then
    // makes the component follow later changes of the root's size.
    node->SetSize(root.width(), root.height());
    node->AddRelation(&root, manna::ui::RelationType::Size);
    node->SetName(name);
    parent.AddChild(node);
    node->Center();
    node->SetTouchable(false);
    return node;
}

manna::ui::Graph* EffectGraph(manna::ui::UiComponent& view) {
    auto* child = view.GetChild("Effect");
    return child ? child->AsGraph() : nullptr;
}
}  // namespace

void BgYeHelper::OnInit(manna::ui::UiComponent* tParent) {
    if (!tParent)
        throw manna::core::ArgumentNullError("tParent");
    auto view = NewEffectView(*tParent, "BgYeView");
    if (!view)
        return;
    _selfNode = view;
    SetLuoyeEffect(EffectGraph(*view));
    // Hidden until PlayYeShow. The fixed position below replaces the centring done by
    // NewEffectView, so it has to come after that call.
    _selfNode->SetVisible(false);
    _selfNode->SetScale(1.144f, 1.144f);
    _selfNode->SetRotation(-3.0f);
    _selfNode->SetXY(720.0f, 1027.0f);
}

void BgYeHelper::SetLuoyeEffect(manna::ui::Graph* graph) {
    auto* instance =
        GameBg::BgTemplate::Instantiate(GameBg::BgTemplate::Folder + GameBg::BgAnimName::Ye);
    if (!instance)
        return;
    auto* skeleton = instance->GetComponentInChildren<SkeletonAnimation>();
    if (graph) {
        graph->SetNativeObject(std::make_shared<manna::ui::ObjectWrapper>(instance));
        graph->SetVisible(true);
    }
    // "idleye" is not the exact name "idle", so this animation is set without looping. Alpha goes
    // to 0 afterwards, which is the value PlayYeShow starts from.
    SetSkelState(skeleton, "idleye", false);
    UpdateSkelAlpha(skeleton, 0);
}

SkeletonAnimation* BgYeHelper::SetSkelState(SkeletonAnimation* skeletonAnimation,
                                            const std::string& state, bool tIsReverse) {
    if (!skeletonAnimation)
        return nullptr;
    if (auto entry = skeletonAnimation->state().SetAnimation(0, state, state == "idle")) {
        entry->SetMixTime(0.5f);
        entry->SetReverse(tIsReverse);
    }
    return skeletonAnimation;
}

// Writes each slot's own colour and leaves red, green and blue alone. Null is accepted because the
// tween callbacks pass on whatever their reference yields at that moment.
void BgYeHelper::UpdateSkelAlpha(manna::skeleton::SkeletonRenderer* skeletonRenderer, float alpha) {
    if (!skeletonRenderer)
        return;
    for (auto& slot : skeletonRenderer->skeleton().slots())
        slot.color.a = alpha;
}

void BgYeHelper::PlayYeShow() {
    if (!_selfNode)
        return;
    // Made visible before the fade begins; otherwise the rising alpha would run on a hidden
    // component.
    _selfNode->SetVisible(true);
    SkeletonRef ref(_selfNode->FindInWrappedObjects<SkeletonAnimation>());
    if (!ref)
        return;
    manna::tween::TweenFloat(0, 1, kFade, [ref](float a) {
        UpdateSkelAlpha(ref.get(), a);
    })->SetEase(manna::tween::Ease::InOutSine);
}

void BgYeHelper::PlayYeHide() {
    if (!_selfNode)
        return;
    SkeletonRef ref(_selfNode->FindInWrappedObjects<SkeletonAnimation>());
    if (!ref)
        return;
    auto fade =
        manna::tween::TweenFloat(1, 0, kFade, [ref](float a) { UpdateSkelAlpha(ref.get(), a); });
    fade->SetEase(manna::tween::Ease::InOutSine);
    // The sequence runs the callback after the 0.5 s fade, so the component is hidden only once
    // its slots have reached alpha 0.
    auto sequence = manna::tween::NewSequence();
    sequence->Append(fade);
    sequence->AppendCallback([] {
        if (_selfNode)
            _selfNode->SetVisible(false);
    });
}

}  // namespace Main

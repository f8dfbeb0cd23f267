/*
 * Builds the animated book background and runs its opening. Awake publishes the instance, makes
 * sure the BgScene object exists, creates the UI component and joins its placeholders to scene
 * objects and their skeletons. Start then plays the opening, and Update adds up frame time until
 * the opening may be marked as ended. The skeleton table filled by InitSkel is the shared state:
 * the state and alpha methods look skeletons up in it by name, and BookLightHelper reaches it
 * through Inst. A name without a skeleton is ignored.
 */
#include "background/GameBgPanel.h"

#include <filesystem>

#include "background/BgTemplate.h"
#include "background/BookLightHelper.h"
#include "background/BookSweeplightHelper.h"
#include "background/GameBgConst.h"
#include "background/GameBgLogoHelper.h"
#include "background/GameBgScaleHelper.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Timers.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Graph.h"
#include "platform/ui/Package.h"
#include "platform/ui/Root.h"

namespace View::UI::Panel::Bg {

using Main::BookLightHelper;
using Main::BookSweeplightHelper;
using Main::GameBg::BgAnimName;
using manna::engine::Engine;
using manna::engine::SceneObject;

namespace {
GameBgPanel* g_inst = nullptr;
// Added to the centred component's y: the art sits slightly low.
constexpr float kDownShift = 28.699997f;
// When the sweep light comes up during the opening.
constexpr float kSweeplightShow = 2.73f;
}  // namespace

GameBgPanel* GameBgPanel::Inst() {
    return g_inst;
}

void GameBgPanel::Awake() {
    IsPlayEnd = false;
    // Set before InitView, because the light helpers called from there find the panel through Inst
    // and would do nothing without it.
    g_inst = this;
    manna::skeleton::RegisterSkeletonComponents();
    EnsureBgScene();
    InitView();
}

void GameBgPanel::Start() {
    PlayLoading2Home();
}

// The test is a strict "less than", so at 0.5 s a frame the sixth frame, at exactly 3.0 s, is the
// first to get past it. From then on the guide action runs if there is one, and the end condition
// is asked once a frame until it holds.
void GameBgPanel::Update() {
    if (IsPlayEnd)
        return;
    _timeNum += Engine::Require().time().deltaTime;
    if (_timeNum < Main::GameBg::GameBgConst::Loading2Home)
        return;
    if (TryShowAttGuideAction) {
        // Calls a copy, so the callable stays alive even if the action reassigns the member. The
        // member is cleared afterwards and the frame ends here, so the end condition is first
        // asked on the next frame.
        auto action = TryShowAttGuideAction;
        action();
        TryShowAttGuideAction = nullptr;
        return;
    }
    // Without a condition the opening ends as soon as the time is up.
    if (!IsAttComplete || IsAttComplete())
        IsPlayEnd = true;
}

void GameBgPanel::OnDestroy() {
    // A newer panel may already have taken the pointer in its own Awake; clearing it
    // unconditionally would cut the helpers off from that one.
    if (g_inst == this)
        g_inst = nullptr;
    if (SelfNode)
        SelfNode->Dispose();
}

// Reuses a BgScene that is already there. After a failed Instantiate, Exists separates the two
// causes: a template that is present has already had its fault logged, so only a missing one is
// reported here, along with the place searched.
void GameBgPanel::EnsureBgScene() {
    auto& engine = Engine::Require();
    if (engine.Find("BgScene"))
        return;
    if (auto* scene = Main::GameBg::BgTemplate::Instantiate(BgSceneTemplate)) {
        scene->SetName("BgScene");
        return;
    }
    if (Main::GameBg::BgTemplate::Exists(BgSceneTemplate))
        return;
    engine.log().Write(manna::engine::LogType::Error,
                       "Failed to load scene template '" + BgSceneTemplate + "': not found");
    const std::string& folder = engine.resourcesFolder();
    engine.log().Write(
        manna::engine::LogType::Error,
        folder.empty()
            ? "No built-in resources folder is set (engine.resourcesFolder), so no scene "
              "template can be found"
            : "Looked for '" + BgSceneTemplate + "' with any extension in '" +
                  (std::filesystem::path(folder) / BgSceneTemplate).parent_path().string() +
                  "', under the built-in resources folder (engine.resourcesFolder)");
}

void GameBgPanel::InitView() {
    manna::ui::Package::AddPackage(PackagePath);
    auto node = manna::ui::Package::CreateObject(PKG_NAME, PKG_NAME);
    // The cast gives null when the created object is not a component. The panel then goes on
    // without a UI: InitSkel still registers the skeletons, and the steps that need SelfNode are
    // skipped.
    SelfNode = node ? std::dynamic_pointer_cast<manna::ui::UiComponent>(node) : nullptr;
    if (SelfNode) {
        auto& root = manna::ui::Root::Instance();
        SelfNode->SetSize(root.width(), root.height());
        SelfNode->AddRelation(&root, manna::ui::RelationType::Size);
        SelfNode->SetName("GameBg");
        root.AddChild(SelfNode);
        SelfNode->Center();
        // Has to follow Center, which would overwrite the shift.
        SelfNode->SetY(SelfNode->y() + kDownShift);
    }
    InitSkel();
    SetGroundScale();
}

void GameBgPanel::InitSkel() {
    // Starts a fresh table. This must come first, because AddSkel drops entries while there is no
    // table.
    _skelDic.emplace();
    const bool changeLogo = Main::GameBg::GameBgLogoHelper::IsChangeGameLogo();
    for (const std::string* name :
         {&BgAnimName::Ground, &BgAnimName::Flower, &BgAnimName::Lvzhi, &BgAnimName::Book2,
          &BgAnimName::Turn, &BgAnimName::Leaf, &BgAnimName::Book1, &BgAnimName::Bglight,
          &BgAnimName::Curtain, &BgAnimName::Leaf2}) {
        manna::ui::UiObject* child = SelfNode ? SelfNode->GetChild(*name) : nullptr;
        manna::ui::Graph* graph = child ? child->AsGraph() : nullptr;
        // Only the book has a second version. With the logo flag set, the scene object "book1_1"
        // is used and "book1" destroyed; without it, the reverse.
        const std::string objectName =
            changeLogo && *name == BgAnimName::Book1 ? BgAnimName::Book1_1 : *name;
        // Exactly one book object survives.
        if (objectName == BgAnimName::Book1_1)
            DestroyAnimObject(BgAnimName::Book1);
        else if (objectName == BgAnimName::Book1)
            DestroyAnimObject(BgAnimName::Book1_1);
        SceneObject* object = GetAnimObject(objectName);
        SkeletonAnimation* skeleton =
            object ? object->GetComponentInChildren<SkeletonAnimation>() : nullptr;
        // Needs both sides: a placeholder without an object stays empty, and an object without a
        // placeholder is still registered below.
        if (graph && object)
            graph->SetNativeObject(std::make_shared<manna::ui::ObjectWrapper>(object));
        // Keyed by the placeholder name, not the object name, so callers use "book1" whichever
        // book object is in use.
        AddSkel(*name, skeleton);
    }
    SetTurnVisible(false);
    // Both helpers rely on the steps above: the book lights are added to the same table, and the
    // sweep light takes its object from the same scene.
    BookLightHelper::InitSkel();
    BookSweeplightHelper::Init();
}

void GameBgPanel::SetGroundScale() {
    if (!SelfNode)
        return;
    const float s = Main::GameBg::GameBgScaleHelper::GetBgScale();
    for (const std::string* name : {&BgAnimName::Ground, &BgAnimName::Booklight_u2,
                                    &BgAnimName::Booklight_u, &BgAnimName::Booklight_d})
        if (auto* child = SelfNode->GetChild(*name))
            child->SetScale(s, s);
}

// Looks the scene up afresh on each call and uses Current instead of Require, so without an engine
// the answer is null.
SceneObject* GameBgPanel::BgScene() const {
    auto* engine = Engine::Current();
    return engine ? engine->Find("BgScene") : nullptr;
}

void GameBgPanel::SetTurnVisible(bool value) {
    SetSkelVisible(BgAnimName::Turn, value);
}

void GameBgPanel::SetYeVisible(bool value) {
    SetSkelVisible(BgAnimName::Ye, value);
}

// Searches only the direct children of BgScene and returns the first match. Children marked as
// destroyed are passed over even while they are still listed.
SceneObject* GameBgPanel::GetAnimObject(const std::string& name) const {
    SceneObject* scene = BgScene();
    if (!scene)
        return nullptr;
    for (auto* child : scene->children())
        if (child->name() == name && !child->IsDestroyed())
            return child;
    return nullptr;
}

void GameBgPanel::DestroyAnimObject(const std::string& name) {
    if (auto* object = GetAnimObject(name))
        Engine::Require().Destroy(object);
}

// Acts on the UI placeholder of that name, not on the skeleton table, so it also works for names
// that have no table entry.
void GameBgPanel::SetSkelVisible(const std::string& name, bool shown) {
    if (!SelfNode)
        return;
    if (auto* child = SelfNode->GetChild(name))
        child->SetVisible(shown);
}

// Null covers three cases: the table has not been made yet, the name is not in it, or its
// reference yields no skeleton. Callers need only the one test.
GameBgPanel::SkeletonAnimation* GameBgPanel::GetSkel(const std::string& name) const {
    if (!_skelDic)
        return nullptr;
    auto it = _skelDic->find(name);
    return it == _skelDic->end() ? nullptr : it->second.get();
}

// A second call with the same name replaces the earlier reference.
void GameBgPanel::AddSkel(const std::string& name, SkeletonAnimation* skeletonAnimation) {
    if (_skelDic)
        (*_skelDic)[name] = manna::skeleton::SkeletonRef(skeletonAnimation);
}

void GameBgPanel::SetSkelAlpha(const std::string& name, float alpha) {
    if (auto* skeleton = GetSkel(name))
        skeleton->skeleton().SetA(alpha);
}

// Waits delayTime, fades from startA to endA and then calls callEnd, which may be empty. Without a
// skeleton it returns at once and callEnd is never called, so nothing essential should depend on
// it. The method does not set startA itself at the call; PlayHome2Game, for one, sets the alpha
// beforehand.
void GameBgPanel::PlaySkelAlpha(const std::string& name, float startA, float endA, float duration,
                                float delayTime, std::function<void()> callEnd) {
    auto* skeleton = GetSkel(name);
    if (!skeleton)
        return;
    // The tween keeps this reference instead of the raw pointer and tests it on each step, since
    // the skeleton may be gone before the fade ends.
    manna::skeleton::SkeletonRef ref(skeleton);
    auto fade = manna::tween::TweenFloat(startA, endA, duration, [ref](float a) {
        if (auto* s = ref.get())
            s->skeleton().SetA(a);
    });
    fade->SetEase(manna::tween::Ease::InOutSine);
    auto sequence = manna::tween::NewSequence();
    sequence->SetDelay(delayTime);
    sequence->Append(fade);
    sequence->AppendCallback([callEnd = std::move(callEnd)] {
        if (callEnd)
            callEnd();
    });
}

// Replaces what plays on track 0 and loops only for the exact name "idle". The skeleton is
// returned so that the call can be nested in AddSkelIdle, which accepts null.
GameBgPanel::SkeletonAnimation* GameBgPanel::SetSkelState(const std::string& name,
                                                          const std::string& state,
                                                          bool tIsReverse) {
    auto* skeleton = GetSkel(name);
    if (!skeleton)
        return nullptr;
    if (auto entry = skeleton->state().SetAnimation(0, state, state == "idle")) {
        entry->SetMixTime(0.5f);
        entry->SetReverse(tIsReverse);
    }
    return skeleton;
}

// Leaves mix time and direction of the new entry as they come and never loops, not even for
// "idle".
GameBgPanel::SkeletonAnimation* GameBgPanel::SetSkelStateNoMix(const std::string& name,
                                                               const std::string& state) {
    auto* skeleton = GetSkel(name);
    if (!skeleton)
        return nullptr;
    skeleton->state().SetAnimation(0, state, false);
    return skeleton;
}

// Queues a looping animation behind the current one on track 0 instead of replacing it. Any state
// name loops here, unlike in SetSkelState. The time scale goes back to 1, which affects the whole
// animation state and not just the queued entry.
GameBgPanel::SkeletonAnimation* GameBgPanel::AddSkelIdle(SkeletonAnimation* skeletonAnimation,
                                                         const std::string& state) {
    if (!skeletonAnimation)
        return nullptr;
    skeletonAnimation->state().AddAnimation(0, state, true, 0);
    skeletonAnimation->state().SetTimeScale(1);
    return skeletonAnimation;
}

void GameBgPanel::PlayLoading2Home() {
    AddSkelIdle(SetSkelState(BgAnimName::Book1, "come"), "idle");
    // The ground gets no "idle" after its "come", unlike the skeletons around it.
    SetSkelState(BgAnimName::Ground, "come");
    for (const std::string* name : {&BgAnimName::Curtain, &BgAnimName::Bglight, &BgAnimName::Flower,
                                    &BgAnimName::Leaf, &BgAnimName::Leaf2, &BgAnimName::Lvzhi})
        AddSkelIdle(SetSkelState(*name, "come"), "idle");
    BookLightHelper::PlayLoading2Home();
    // Fires at 2.73 s, the moment the book lights begin to fade in and 0.27 s before Update's 3 s
    // limit. BookLightHelper has its own constant for that delay, so the two must be changed
    // together to stay in step. The callback captures nothing and finds the panel through Inst
    // when it runs.
    manna::framework::Timers::Instance().AddOnce(kSweeplightShow,
                                                 [] { BookSweeplightHelper::PlayShow(); });
}

// The short form of PlaySkelAlpha, with no delay and no end callback. It changes alpha only; the
// placeholder stays visible even at 0.
void GameBgPanel::FadeLeaf(const std::string& name, float from, float to, float duration) {
    auto* skeleton = GetSkel(name);
    if (!skeleton)
        return;
    manna::skeleton::SkeletonRef ref(skeleton);
    manna::tween::TweenFloat(from, to, duration, [ref](float a) {
        if (auto* s = ref.get())
            s->skeleton().SetA(a);
    })->SetEase(manna::tween::Ease::InOutSine);
}

void GameBgPanel::PlayLeafShow() {
    FadeLeaf(BgAnimName::Leaf, 0, 1, 1);
}
void GameBgPanel::PlayLeafHide() {
    FadeLeaf(BgAnimName::Leaf, 1, 0, 1);
}
// Takes the same path as PlayLeafShow but with duration 0, so the leaf gets its full alpha without
// a gradual fade.
void GameBgPanel::SetLeafShow() {
    FadeLeaf(BgAnimName::Leaf, 0, 1, 0);
}
void GameBgPanel::PlayLeaf2Show() {
    FadeLeaf(BgAnimName::Leaf2, 0, 1, 1);
}
void GameBgPanel::PlayLeaf2Hide() {
    FadeLeaf(BgAnimName::Leaf2, 1, 0, 1);
}
void GameBgPanel::SetLeaf2Show() {
    FadeLeaf(BgAnimName::Leaf2, 0, 1, 0);
}

}  // namespace View::UI::Panel::Bg

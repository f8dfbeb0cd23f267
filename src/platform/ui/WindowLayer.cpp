#include "platform/ui/WindowLayer.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/ui/Graph.h"
#include "platform/ui/Package.h"
#include "platform/ui/Root.h"
#include "platform/ui/Transition.h"
#include "platform/ui/UiComponent.h"

namespace manna::ui {

namespace {
double Now() {
    auto* engine = engine::Engine::Current();
    return engine ? engine->time().time : 0.0;
}

std::shared_ptr<UiComponent> CreatePane(const std::string& package, const std::string& component) {
    std::shared_ptr<UiObject> node;
    if (auto* registered = Package::GetByName(package);
        registered && registered->HasComponent(component))
        node = registered->CreateObject(component);
    if (auto pane = std::dynamic_pointer_cast<UiComponent>(node))
        return pane;
    // Also reached when the created object is not a component, so the dialog is always given a
    // pane.
    auto pane = std::make_shared<UiComponent>();
    pane->SetName(component);
    return pane;
}

std::shared_ptr<UiObject> CreateModalLayer() {
    auto mask = std::make_shared<Graph>();
    mask->SetName(WindowLayer::kModalLayerName);
    Root& root = Root::Instance();
    // The size is taken once; the mask has no relation to the root and does not follow a later
    // resize.
    mask->SetSize(root.width(), root.height());
    mask->SetColor("#000000");
    mask->SetAlpha(0.6f);
    return mask;
}
}  // namespace

WindowLayer& WindowLayer::Instance() {
    static WindowLayer layer;
    auto* engine = engine::Engine::Current();
    if (engine && layer.hookedEngine_ != engine->id()) {
        layer.hookedEngine_ = engine->id();
        layer.open_.clear();
        layer.backHandlers_.clear();
        layer.prepared_.clear();
        layer.preparedBars_.clear();
        engine->AddFrameHook(engine::FramePhase::Animation, [] { Instance().Update(); });
    }
    return layer;
}

bool WindowLayer::Show(std::shared_ptr<Window> window, const std::string& package,
                       const std::string& component) {
    if (!window || IsOpen(window.get()))
        return false;
    std::shared_ptr<UiComponent> pane;
    if (auto it = prepared_.find({package, component}); it != prepared_.end()) {
        pane = std::move(it->second);
        prepared_.erase(it);
    } else {
        pane = CreatePane(package, component);
    }
    window->SetContentPane(pane);
    window->FetchParts();
    window->Enter();
    Open entry{window, pane, {CreateModalLayer()}, Now()};
    if (window->hasCoinBar()) {
        if (auto it = preparedBars_.find(package); it != preparedBars_.end()) {
            entry.layers.push_back(std::move(it->second));
            preparedBars_.erase(it);
        } else if (auto* registered = Package::GetByName(package);
                   registered && registered->HasComponent(kCoinBarComponent)) {
            if (auto bar = registered->CreateObject(kCoinBarComponent))
                entry.layers.push_back(bar);
        }
    }
    Root& root = Root::Instance();
    for (const auto& layer : entry.layers)
        root.AddChild(layer);
    root.AddChild(pane);
    pane->Center();
    if (auto* come = pane->GetTransition("come"))
        come->Play();
    open_.push_back(std::move(entry));
    return true;
}

void WindowLayer::Prepare(const std::string& package, const std::string& component) {
    if (!prepared_.count({package, component}))
        prepared_[{package, component}] = CreatePane(package, component);
    if (!preparedBars_.count(package))
        if (auto* registered = Package::GetByName(package);
            registered && registered->HasComponent(kCoinBarComponent))
            if (auto bar = registered->CreateObject(kCoinBarComponent))
                preparedBars_[package] = bar;
}

bool WindowLayer::IsOpen(const Window* window) const {
    return std::any_of(open_.begin(), open_.end(),
                       [window](const Open& o) { return o.window.get() == window; });
}

Window* WindowLayer::Top() const {
    return open_.empty() ? nullptr : open_.back().window.get();
}

UiComponent* WindowLayer::TopPane() const {
    return open_.empty() ? nullptr : open_.back().pane.get();
}

void WindowLayer::Dismiss(const Window* window) {
    for (size_t i = 0; i < open_.size(); ++i)
        if (open_[i].window.get() == window) {
            Close(i);
            return;
        }
}

void WindowLayer::TouchModalLayer() {
    if (!open_.empty())
        open_.back().window->OnTouchModalLayer();
}

bool WindowLayer::BackKey() {
    if (!open_.empty()) {
        auto window = open_.back().window;  // the handler may close it
        // An open dialog ends the search even when it returns false; the handlers below are not
        // asked.
        return window->OnKeyBack();
    }
    const auto handlers = backHandlers_;  // handlers may remove themselves
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
        if (it->handler())
            return true;
    return false;
}

int32_t WindowLayer::AddBackKeyHandler(std::function<bool()> handler) {
    const int32_t id = nextHandlerId_++;
    backHandlers_.push_back({id, std::move(handler)});
    return id;
}

void WindowLayer::RemoveBackKeyHandler(int32_t id) {
    backHandlers_.erase(std::remove_if(backHandlers_.begin(), backHandlers_.end(),
                                       [id](const BackHandler& h) { return h.id == id; }),
                        backHandlers_.end());
}

void WindowLayer::Update() {
    const double now = Now();
    for (size_t i = 0; i < open_.size();) {
        const Open& o = open_[i];
        // With shownAt = 2.0 and an enter time of 0.5, a masked dialog closes in the first frame
        // at 2.5 or later; the small tolerance absorbs rounding in the sum. The reference o is no
        // longer valid after Close, which erases the entry.
        if (o.window->IsTouchMasked() &&
            now + 1e-9 >= o.shownAt + static_cast<double>(o.window->playEnterTime())) {
            Close(i);  // its exit step may show another dialog: look again from here
            continue;
        }
        ++i;
    }
}

void WindowLayer::Close(size_t index) {
    // Moved out and erased first, so Exit already sees the dialog as closed and may show it again.
    // The local entry keeps window and pane alive until Exit returns, though the pane is disposed
    // by then.
    Open entry = std::move(open_[index]);
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
    for (const auto& layer : entry.layers)
        layer->Dispose();
    entry.pane->Dispose();
    entry.window->Exit();
}

}  // namespace manna::ui

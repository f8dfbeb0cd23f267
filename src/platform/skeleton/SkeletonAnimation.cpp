/*
 * Ties skeleton components to the engine's frame loop. Configure reads the data and replaces the
 * skeleton and its animation state. Awake then puts the component on a list that a frame hook
 * walks to advance each state, and OnDestroy takes it off again. Data that cannot be loaded
 * becomes a log line and a null data pointer, so the component still exists but has nothing to
 * play.
 */
#include "platform/skeleton/SkeletonAnimation.h"

#include <algorithm>
#include <vector>

#include "platform/engine/Engine.h"

namespace manna::skeleton {

namespace {

// The skeleton animations of the running engine, advanced in its Animation phase.
class SkeletonSystem {
public:
    // The system outlives a single engine. A new engine id drops the old list and installs one
    // hook; comparing ids keeps later calls from adding a second hook, which would advance every
    // skeleton twice a frame.
    static SkeletonSystem& Instance() {
        static SkeletonSystem system;
        auto* engine = engine::Engine::Current();
        if (engine && system.engine_ != engine->id()) {
            system.engine_ = engine->id();
            system.live_.clear();
            engine->AddFrameHook(engine::FramePhase::Animation, [engine] {
                Instance().Advance(engine->time().deltaTime, engine->time().frameCount);
            });
        }
        return system;
    }

    void Add(SkeletonAnimation* skeleton) { live_.push_back(skeleton); }
    // Overwrites with null instead of erasing, because a callback may remove a skeleton while
    // Advance is walking the list and erasing would shift the entries after it. Advance sweeps the
    // nulls out at its end.
    void Remove(SkeletonAnimation* skeleton) {
        std::replace(live_.begin(), live_.end(), skeleton,
                     static_cast<SkeletonAnimation*>(nullptr));
    }

private:
    void Advance(float dt, int64_t frame) {
        // Skeletons made by callbacks during the pass join the list at its end.
        for (size_t i = 0; i < live_.size(); ++i) {
            SkeletonAnimation* s = live_[i];
            if (!s || !s->enabled() || !s->gameObject() || s->gameObject()->IsDestroyed() ||
                !s->gameObject()->activeInHierarchy())
                continue;
            s->Advance(dt, frame);
        }
        live_.erase(std::remove(live_.begin(), live_.end(), nullptr), live_.end());
    }

    uint64_t engine_ = 0;
    std::vector<SkeletonAnimation*> live_;
};

void LogError(const std::string& message) {
    if (auto* engine = engine::Engine::Current())
        engine->log().Write(engine::LogType::Error, message);
}

std::shared_ptr<const SkeletonData> ReadData(const nlohmann::json& value, std::string& source) {
    try {
        if (value.is_object()) {
            // Stands in for a file path in error messages, and becomes the skeleton's name when
            // the object gives none.
            source = "(inline)";
            return SkeletonData::Parse(value, source);
        }
        if (!value.is_string()) {
            LogError("Failed to load skeleton data: \"skeletonData\" must be a path or an object");
            return nullptr;
        }
        // Stored before loading, so dataSource() names the requested path even when the load
        // fails.
        source = value.get<std::string>();
        const auto* engine = engine::Engine::Current();
        const std::string folder = engine ? engine->resourcesFolder() : std::string();
        if (folder.empty()) {
            LogError("Failed to load skeleton data '" + source + "': no built-in resources folder");
            return nullptr;
        }
        return SkeletonData::Load(folder + "/" + source + ".json");
    } catch (const SkeletonDataError& e) {
        LogError(e.what());
        return nullptr;
    }
}

}  // namespace

// Starts with a skeleton without data, so skeleton() has an object to return before Initialize.
// The integer's value is not used; only its ownership matters, as it ends with the component.
SkeletonRenderer::SkeletonRenderer()
    : skeleton_(std::make_unique<Skeleton>(nullptr)), lifetime_(std::make_shared<int>(0)) {}

SkeletonRenderer::~SkeletonRenderer() = default;

void SkeletonRenderer::Initialize(std::shared_ptr<const SkeletonData> data) {
    skeleton_ = std::make_unique<Skeleton>(std::move(data));
}

void SkeletonRenderer::Configure(const nlohmann::json& properties) {
    // Initialize is virtual, so a SkeletonAnimation rebuilds its state here too. A failed read
    // passes null and clears the data held before.
    if (properties.contains("skeletonData"))
        Initialize(ReadData(properties["skeletonData"], dataSource_));
}

SkeletonAnimation::SkeletonAnimation() : state_(std::make_unique<AnimationState>(nullptr)) {}

SkeletonAnimation::~SkeletonAnimation() = default;

// The skeleton and the state must share the same data. The new state starts with no tracks and a
// time scale of 1.
void SkeletonAnimation::Initialize(std::shared_ptr<const SkeletonData> data) {
    SkeletonRenderer::Initialize(data);
    state_ = std::make_unique<AnimationState>(std::move(data));
}

void SkeletonAnimation::Configure(const nlohmann::json& properties) {
    // Must come first: it may replace state_, and a time scale or animation set earlier would be
    // lost with the old one.
    SkeletonRenderer::Configure(properties);
    if (properties.contains("timeScale") && properties["timeScale"].is_number())
        state_->SetTimeScale(properties["timeScale"].get<float>());
    // Loops unless "loop" is a boolean false; a missing or non-boolean value counts as true.
    startingLoop_ = !properties.contains("loop") || !properties["loop"].is_boolean() ||
                    properties["loop"].get<bool>();
    if (properties.contains("animation") && properties["animation"].is_string()) {
        startingAnimation_ = properties["animation"].get<std::string>();
        // Skipped without data, where the load has already logged its error and SetAnimation would
        // add a second one.
        if (valid())
            state_->SetAnimation(0, startingAnimation_, startingLoop_);
    }
}

void SkeletonAnimation::Awake() {
    SkeletonSystem::Instance().Add(this);
}

void SkeletonAnimation::OnDestroy() {
    SkeletonSystem::Instance().Remove(this);
}

void SkeletonAnimation::Advance(float dt, int64_t frame) {
    state_->Update(dt, frame);
}

void RegisterSkeletonComponents() {
    auto& types = engine::ComponentTypes::Instance();
    types.Register<SkeletonRenderer>("SkeletonRenderer");
    types.Register<SkeletonAnimation>("SkeletonAnimation");
}

SkeletonRef::SkeletonRef(SkeletonAnimation* skeleton) : skeleton_(skeleton) {
    if (skeleton_)
        lifetime_ = skeleton_->lifetime();
}

SkeletonAnimation* SkeletonRef::get() const {
    // The lifetime is tested before the pointer is used, since the pointer dangles once the
    // component is freed.
    if (!skeleton_ || lifetime_.expired())
        return nullptr;
    if (skeleton_->gameObject() && skeleton_->gameObject()->IsDestroyed())
        return nullptr;
    return skeleton_;
}

}  // namespace manna::skeleton

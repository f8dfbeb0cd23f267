// One headless frame of the shell with the background panel playing its
// opening: skeletons, fades, timers and the panel's own step, over the
// shipped built-in content.

#include <benchmark/benchmark.h>

#include <memory>

#include "background/GameBgPanel.h"
#include "platform/engine/Engine.h"
#include "platform/ui/ContentScaler.h"
#include "platform/ui/StageCamera.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
// Frames of the opening measured per build (it lasts 3 s, 180 frames).
constexpr int kOpeningFrames = 170;

std::unique_ptr<manna::engine::Engine> Launch() {
    manna::engine::EngineParams params;
    params.resourcesFolder = std::string(MANNA_SOURCE_DIR) + "/content/builtin";
    auto engine = std::make_unique<manna::engine::Engine>(params);
    engine->log().SetSink([](manna::engine::LogType, const std::string&) {});
    auto* stage = engine->CreateObject("Stage Camera");
    stage->AddComponent<manna::ui::StageCamera>();
    auto* scaler = stage->AddComponent<manna::ui::ContentScaler>();
    scaler->SetScaleMode(manna::ui::ScaleMode::ScaleWithScreenSize);
    scaler->SetDesignResolution(1080, 1920);
    engine->CreateObject("GameBgPanel")->AddComponent<View::UI::Panel::Bg::GameBgPanel>();
    engine->Step(kFrame);  // the opening starts
    return engine;
}

void BgOpeningFrame(benchmark::State& state) {
    auto engine = Launch();
    int frame = 0;
    for (auto _ : state) {
        if (++frame > kOpeningFrames) {
            state.PauseTiming();
            engine.reset();
            engine = Launch();
            frame = 1;
            state.ResumeTiming();
        }
        engine->Step(kFrame);
    }
    benchmark::DoNotOptimize(engine->time().frameCount);
}
BENCHMARK(BgOpeningFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// One headless frame of the shell with the background panel playing its
// opening: skeletons, fades, timers and the panel's own step, over the
// shipped built-in content.

#include <benchmark/benchmark.h>

#include <memory>

#include "OpeningLaunch.h"
#include "background/GameBgPanel.h"
#include "platform/engine/Engine.h"

namespace {

using bench::kFrame;
// Frames of the opening measured per build (it lasts 3 s, 180 frames).
constexpr int kOpeningFrames = 170;

void BgOpeningFrame(benchmark::State& state) {
    auto engine = bench::LaunchOpening();
    int frame = 0;
    for (auto _ : state) {
        if (++frame > kOpeningFrames) {
            state.PauseTiming();
            engine.reset();
            engine = bench::LaunchOpening();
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

// Host events while the game runs: 8 host threads keep reporting a mix of
// event kinds (ad callbacks with their JSON payloads, remote-configuration
// and server-time events, an event the shell ignores) at 60,000 a second,
// 1,000 per frame at 60 frames a second, while the main thread runs frames
// in real time and the dispatcher drains them. The ad router, the A/B
// listener and three live ad units hear every event, as in a game.
//
// Each round runs 2 s of such frames, then the baseline: the same threads
// report one frame's worth of the same events with no frame running, stop,
// and one frame drains them with nobody sending (the same drain work, without
// the producers' contention). Figures per round: the median frame time of
// the steady frames per 1,000 events, the same for the baseline frames, their
// ratio, and the longest steady frame. Target: at most 0.2 ms per frame of
// 1,000 events while the producers send.
//
//   bridge_drain_bench [ROUNDS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Rounds.h"
#include "ads/BannerAd.h"
#include "ads/InterstitialAd.h"
#include "ads/RewardedAd.h"
#include "bridge/MobileBase.h"
#include "platform/engine/Engine.h"
#include "platform/java/JavaClass.h"
#include "platform/java/Jvm.h"

using namespace manna;
using namespace MobileApp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kThreads = 8;
constexpr int kPerSecondPerThread = 7500;  // 8 x 7,500 = 1,000 per frame at 60 fps
constexpr int kFramesPerRound = 120;
constexpr int kWarmupFrames = 10;
constexpr int kBaselineFrames = 15;
const auto kFrame = std::chrono::microseconds(16667);

int64_t g_delivered = 0;

const std::vector<std::string> kKeys = {"ADLoaded",
                                        "ADDisplayed",
                                        "ADRewarded",
                                        "ADClosed",
                                        "ADClicked",
                                        "RemoteConfigSuc",
                                        "ServerTimestampUpdateSuc",
                                        "ADPageShow"};

std::vector<std::string> Payloads() {
    std::vector<std::string> payloads;
    for (size_t i = 0; i < kKeys.size(); ++i)
        payloads.push_back(kKeys[i].rfind("AD", 0) == 0
                               ? "{\"position\":" + std::to_string(1 << (i % 3)) +
                                     ",\"ecpm\":0.0125}"
                               : std::string());
    return payloads;
}

void StartProducers() {
    java::JavaClass::Find("manna.host.SteadyReports")
        .CallStatic<void>("start", kKeys, Payloads(), int32_t{kThreads},
                          int32_t{kPerSecondPerThread});
}

void StopProducers() {
    java::JavaClass::Find("manna.host.SteadyReports").CallStatic<int64_t>("stop");
}

// One frame; its main-thread time in ms and the events it delivered.
std::pair<double, int64_t> TimedFrame(engine::Engine& engine) {
    const int64_t before = g_delivered;
    const auto start = Clock::now();
    engine.Step(1.0f / 60.0f);
    return {bench::SecondsSince(start) * 1000, g_delivered - before};
}

double PerThousand(double ms, int64_t events) {
    return events > 0 ? ms * 1000.0 / static_cast<double>(events) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    java::JvmOptions options;
    options.classPath = MANNA_HOST_JAR;
    options.options = {"-Xmx256m"};
    if (const char* extra = std::getenv("MANNA_BENCH_JVM_OPTION"))
        options.options.push_back(extra);
    java::Jvm::Start(options);
    engine::Engine engine;
    engine.log().SetSink([](engine::LogType, const std::string&) {});
    java::JavaClass::Find("manna.host.Bridge").CallStatic<void>("setStartupReports", false);
    MobileBase::Init(false);
    java::JavaClass::Find("manna.host.CallLog").CallStatic<void>("setEnabled", false);
    MobileBase::AddAction([](const AppOnConfiguration&) { ++g_delivered; });
    RewardedAd rewarded("bench-rewarded");
    InterstitialAd interstitial("bench-interstitial");
    BannerAd banner("bench-banner", false);
    engine.Step(1.0f / 60.0f);  // makes the dispatcher

    std::vector<double> steady, paused, ratio, longest, perFrame;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> frames;
        double worst = 0;
        int64_t events = 0;
        StartProducers();
        auto next = Clock::now();
        for (int i = 0; i < kFramesPerRound; ++i) {
            next += kFrame;
            std::this_thread::sleep_until(next);
            const auto [ms, n] = TimedFrame(engine);
            if (i < kWarmupFrames)
                continue;
            frames.push_back(PerThousand(ms, n));
            worst = std::max(worst, ms);
            events += n;
        }
        StopProducers();
        engine.Step(1.0f / 60.0f);  // what was still queued
        std::vector<double> baseline;
        for (int i = 0; i < kBaselineFrames; ++i) {
            StartProducers();
            std::this_thread::sleep_for(kFrame);
            StopProducers();
            const auto [ms, n] = TimedFrame(engine);
            baseline.push_back(PerThousand(ms, n));
        }
        const double s = bench::Summarize(frames).median;
        const double p = bench::Summarize(baseline).median;
        steady.push_back(s);
        paused.push_back(p);
        ratio.push_back(p > 0 ? s / p : 0);
        longest.push_back(worst);
        perFrame.push_back(static_cast<double>(events) / (kFramesPerRound - kWarmupFrames));
    }
    std::printf("host events drained while 8 host threads send (%d rounds of %d frames)\n", rounds,
                kFramesPerRound - kWarmupFrames);
    bench::Print("events per frame", perFrame, "");
    bench::Print("frame, producers sending (per 1,000 events)", steady, "ms", 0.2);
    bench::Print("frame, producers stopped (per 1,000 events)", paused, "ms");
    bench::Print("sending / stopped", ratio, "x");
    bench::Print("longest frame while sending", longest, "ms");
    java::JavaClass::Find("manna.host.SteadyReports").CallStatic<int64_t>("stop");
    return 0;
}

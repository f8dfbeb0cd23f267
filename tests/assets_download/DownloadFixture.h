#pragma once
// Shared pieces of the download tests: random file contents, and pumping an
// engine's frames while transfers run on their own threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "platform/assets/Cache.h"
#include "platform/assets/Downloader.h"
#include "platform/engine/Engine.h"

namespace manna::testing {

inline std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(rng() & 0xff);
    return bytes;
}

inline assets::DownloadFile FileOf(const std::string& bytes) {
    const std::string hash = assets::Cache::Sha256Hex(bytes);
    return {hash + ".bundle", static_cast<int64_t>(bytes.size()), hash};
}

// Steps frames until done() holds or `seconds` of wall time pass; transfers
// run in real time, frames only deliver their results.
inline bool PumpUntil(engine::Engine& engine, const std::function<bool()>& done,
                      double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        engine.Step(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace manna::testing

#pragma once
// A booted shell on a manual clock: settings written to a temporary folder,
// the runtime built from them, and every log line captured.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot/BootRuntime.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace manna::testing {

inline nlohmann::json SampleSettings(const TempDir& dir) {
    return {
        {"engine",
         {{"screenWidth", 1080},
          {"screenHeight", 1920},
          {"frameRate", 60},
          {"platform", "Android"}}},
        {"log", {{"minimumLevel", "debug"}}},
        {"crash", {{"reportsFolder", (dir.path() / "reports").string()}, {"endpoint", ""}}},
    };
}

class BootFixture {
public:
    explicit BootFixture(nlohmann::json settings = nullptr) {
        if (settings.is_null())
            settings = SampleSettings(dir);
        runtime = std::make_unique<boot::BootRuntime>(
            framework::Settings(std::move(settings), dir.File("settings.json")));
        log.Attach(runtime->engine().log());
    }
    engine::Engine& engine() { return runtime->engine(); }

    TempDir dir;
    std::unique_ptr<boot::BootRuntime> runtime;
    LogCapture log;
};

}  // namespace manna::testing

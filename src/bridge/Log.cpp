/*
 * Sends an error message to the current engine's log, or prints it as a line on stderr without
 * one.
 */
#include "bridge/Log.h"

#include <cstdio>

#include "platform/engine/Engine.h"

namespace MobileApp {

void Log::Error(const std::string& message) {
    if (auto* engine = manna::engine::Engine::Current()) {
        engine->log().Write(manna::engine::LogType::Error, message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

}  // namespace MobileApp

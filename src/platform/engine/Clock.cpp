/*
 * Reads the system clock as fractional seconds since its epoch; it can jump when the system time
 * is adjusted, so intervals need a steady clock.
 */
#include "platform/engine/Clock.h"

namespace manna::engine {

double WallClockSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace manna::engine

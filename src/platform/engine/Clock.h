#pragma once
// The only place the shell reads the operating system's time. The engine itself
// is driven by the dt passed to Tick; a clock is what the real-time runner (and
// timing measurements such as download speed samples) read.

#include <chrono>

namespace manna::engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic seconds since an arbitrary origin.
    virtual double Now() const = 0;
};

class SteadyClock final : public Clock {
public:
    double Now() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

// A clock that moves only when told; for tests.
class ManualClock final : public Clock {
public:
    double Now() const override { return now_; }
    void Advance(double seconds) { now_ += seconds; }

private:
    double now_ = 0;
};

// Wall-clock time for timestamps (UTC ticks, file dates).
double WallClockSeconds();

}  // namespace manna::engine

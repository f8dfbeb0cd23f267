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

// Seconds since 1970 UTC, for what is dated (a manifest's expiry). The engine
// holds the one the shell compares dates with (Engine::utcClock); tests give
// it a manual one to move time.
class UtcClock {
public:
    virtual ~UtcClock() = default;
    virtual double Now() const = 0;
};

class SystemUtcClock final : public UtcClock {
public:
    double Now() const override { return WallClockSeconds(); }
};

class ManualUtcClock final : public UtcClock {
public:
    explicit ManualUtcClock(double now = 0) : now_(now) {}
    double Now() const override { return now_; }
    void Set(double now) { now_ = now; }
    void Advance(double seconds) { now_ += seconds; }

private:
    double now_;
};

}  // namespace manna::engine

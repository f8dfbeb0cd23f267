#include "platform/assets/transfer/RetryBackoff.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "platform/engine/Clock.h"

namespace manna::assets {

namespace {

// In [0, 1). One generator per thread, seeded apart, so retries need no lock.
double Uniform() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

double BackoffSeconds(double baseSeconds, int retry) {
    const double full =
        std::min(kMaxBackoffSeconds,
                 std::max(0.0, baseSeconds) * std::ldexp(1.0, std::clamp(retry - 1, 0, 16)));
    return full / 2 + Uniform() * full / 2;
}

std::optional<double> ParseRetryAfter(std::string_view value, double nowWallSeconds) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (value.empty())
        return std::nullopt;
    if (value.find_first_not_of("0123456789") == std::string_view::npos) {
        long long seconds = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (error == std::errc::result_out_of_range)
            return std::numeric_limits<double>::infinity();
        if (error != std::errc() || end != value.data() + value.size())
            return std::nullopt;
        return static_cast<double>(seconds);
    }
    // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
    std::tm date{};
    const std::string text(value);
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &date);
    if (!end || *end != '\0')
        return std::nullopt;
    const double at = static_cast<double>(timegm(&date));
    return std::max(0.0, at - nowWallSeconds);
}

double RetryAfterJitterSeconds(double askedSeconds) {
    const double spread = std::clamp(askedSeconds / 2, 1.0, kMaxRetryAfterJitterSeconds);
    return Uniform() * spread;
}

RetryWait PlanRetryWait(double baseSeconds, int retry, int statusCode,
                        const std::string& retryAfter, double capSeconds) {
    RetryWait wait;
    if (statusCode == 429 || statusCode == 503)
        wait.askedSeconds = ParseRetryAfter(retryAfter, engine::WallClockSeconds());
    if (!wait.askedSeconds) {
        wait.seconds = BackoffSeconds(baseSeconds, retry);
        return wait;
    }
    const double cap = std::max(0.0, capSeconds);
    wait.capped = *wait.askedSeconds > cap;
    const double base = std::min(*wait.askedSeconds, cap);
    wait.seconds = base + RetryAfterJitterSeconds(base);
    return wait;
}

double RetryWaitSeconds(double baseSeconds, int retry, int statusCode,
                        const std::string& retryAfter) {
    return PlanRetryWait(baseSeconds, retry, statusCode, retryAfter).seconds;
}

std::string DescribeRetryAfter(double askedSeconds) {
    if (!(askedSeconds < 1e15))
        return "more than 10^15 s";
    return fmt::format("{:.0f} s", askedSeconds);
}

bool IsTransientStatus(int statusCode) {
    return statusCode == 0 || statusCode == 408 || statusCode == 429 || statusCode >= 500;
}

}  // namespace manna::assets

#pragma once
// How long a failed server request waits before its next try. The backoff
// doubles from a base and is randomised (jitter), so that a whole player base
// that failed together during an outage of the server or the CDN does not come
// back in lockstep. A server that answers 429 or 503 with "Retry-After" is
// waited for, within a bound, plus a random spread that grows with the wait
// (a fixed small spread would bring back every client that was told the same
// seconds within a fraction of one). Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace manna::assets {

// Retry-After is honoured up to this; a longer wait would outlast any request.
// A request told to wait longer goes to its fallback host, or waits this long.
constexpr double kMaxRetryAfterSeconds = 60.0;
// The random spread on top of a server's wait: half the wait, at least 1 s,
// at most this.
constexpr double kMaxRetryAfterJitterSeconds = 15.0;
// The doubling backoff never grows past this.
constexpr double kMaxBackoffSeconds = 8.0;

// The wait before retry `retry` (1 for the first): base * 2^(retry-1), at most
// kMaxBackoffSeconds, drawn uniformly from its upper half.
double BackoffSeconds(double baseSeconds, int retry);

// The seconds a "Retry-After" value asks for (delay seconds or an HTTP date,
// against nowWallSeconds), or none when it is absent or malformed. A number
// too long to hold gives infinity (it is over any bound).
std::optional<double> ParseRetryAfter(std::string_view value, double nowWallSeconds);

// The random spread added to a server's wait of askedSeconds, drawn from
// [0, clamp(askedSeconds / 2, 1, kMaxRetryAfterJitterSeconds)).
double RetryAfterJitterSeconds(double askedSeconds);

// How a request waits before retry `retry` after an answer with this HTTP
// status and Retry-After header.
struct RetryWait {
    double seconds = 0;  // the wait, randomised
    // What the server asked for (429 and 503 with a valid Retry-After only).
    std::optional<double> askedSeconds;
    bool capped = false;  // it asked for more than capSeconds: seconds is the cap's
};
// The server's wait (at most capSeconds) plus its spread when it gave one,
// the backoff otherwise.
RetryWait PlanRetryWait(double baseSeconds, int retry, int statusCode,
                        const std::string& retryAfter, double capSeconds = kMaxRetryAfterSeconds);
double RetryWaitSeconds(double baseSeconds, int retry, int statusCode,
                        const std::string& retryAfter);

// "HTTP 429 asks to wait 86400 s (Retry-After)" style words for a log line:
// the asked seconds, with "more than N s" for a value too long to print.
std::string DescribeRetryAfter(double askedSeconds);

// Whether a failed answer may succeed when asked again: no answer at all
// (transport failure, timeout), 408, 429 and 5xx.
bool IsTransientStatus(int statusCode);

}  // namespace manna::assets

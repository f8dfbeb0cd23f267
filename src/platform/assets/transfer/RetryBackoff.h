#pragma once
// How long a failed server request waits before its next try. The backoff
// doubles from a base and is randomised (jitter), so that a whole player base
// that failed together during an outage of the server or the CDN does not come
// back in lockstep. A server that answers 429 or 503 with "Retry-After" is
// waited for, within a bound, plus the same random spread. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace manna::assets {

// Retry-After is honoured up to this; a longer wait would outlast any request.
constexpr double kMaxRetryAfterSeconds = 60.0;
// The doubling backoff never grows past this.
constexpr double kMaxBackoffSeconds = 8.0;

// The wait before retry `retry` (1 for the first): base * 2^(retry-1), at most
// kMaxBackoffSeconds, drawn uniformly from its upper half.
double BackoffSeconds(double baseSeconds, int retry);

// The seconds a "Retry-After" value asks for (delay seconds or an HTTP date,
// against nowWallSeconds), or none when it is absent or malformed.
std::optional<double> ParseRetryAfter(std::string_view value, double nowWallSeconds);

// The wait before retry `retry` of a request whose last answer had this HTTP
// status and Retry-After header: the server's wait (bounded) for 429 and 503
// when it gave one, the backoff otherwise, randomised either way.
double RetryWaitSeconds(double baseSeconds, int retry, int statusCode,
                        const std::string& retryAfter);

// Whether a failed answer may succeed when asked again: no answer at all
// (transport failure, timeout), 408, 429 and 5xx.
bool IsTransientStatus(int statusCode);

}  // namespace manna::assets

#pragma once
// URL text helpers: joining a path or a query parameter onto a configured base
// URL that may carry a query string of its own, and taking secrets out of URLs
// before a text leaves the process (log lines, crash reports). Any thread.

#include <string>
#include <string_view>

namespace manna::core {

// base with path appended to its path: "https://h/x?k=v" + "a/b" gives
// "https://h/x/a/b?k=v". Slashes between the two are folded into one.
std::string AppendUrlPath(std::string_view base, std::string_view path);

// url with the query parameter appended: "?p" or "&p", before any fragment.
std::string AppendUrlQuery(std::string_view url, std::string_view parameter);

// text with every URL's user information replaced by "***" and every query
// value by "***" ("https://***@h/x?token=***&v=***"); the rest is unchanged.
std::string RedactUrls(std::string_view text);

}  // namespace manna::core

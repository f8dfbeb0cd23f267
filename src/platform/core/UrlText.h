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

// A URL split as a URL parser splits it. The parts are as written (not
// decoded); each has* says whether the URL had that part at all.
struct UrlParts {
    std::string scheme;  // empty for a URL written without one ("u:p@h/x")
    std::string host, port, path, query, fragment;
    bool hasUserInfo = false;  // a user, a password or login options
    bool hasQuery = false;
    bool hasFragment = false;
};

// Splits one whole URL, or gives none when it cannot be read as one. The
// framework installs libcurl's own URL parser once libcurl is open, so a URL
// is read for redaction the way it is read for the request; until then, and
// when the library has no URL parser, the built-in one below is used.
using UrlParser = bool (*)(std::string_view url, UrlParts& parts);
void SetUrlParser(UrlParser parser);
// The built-in parser: the generic URL syntax, the user information up to
// the last "@" before the path (so a password holding "@", a quote or a blank
// is all redacted).
bool ParseUrlBuiltIn(std::string_view url, UrlParts& parts);

// One URL with its secrets out: the user information (user, password,
// options) as "***", every query value as "***", and the fragment (which
// carries tokens, "#access_token=...") as "***":
// "https://***@h/x?token=***&v=***#***". A URL that cannot be parsed at all
// keeps only its scheme: "https://***".
std::string RedactUrl(std::string_view url);

// text with every URL in it redacted as RedactUrl does, those written without
// a scheme ("user:pass@host/path") too; the rest is unchanged. A URL's end in
// free text is a guess (a blank or a quote may be part of a password), so a
// user information that runs past a blank or a quote is taken out as well.
std::string RedactUrls(std::string_view text);

}  // namespace manna::core

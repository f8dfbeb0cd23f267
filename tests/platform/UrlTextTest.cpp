// URL text: joining onto a base URL that has a query, and redaction.

#include <gtest/gtest.h>

#include <string>

#include "platform/core/UrlText.h"

using namespace manna;

// Guards against a file name appended after a host URL's query string (the
// request would go to the wrong path and carry the name as a query value).
TEST(UrlText, PathsAndQueriesGoInTheirPlace) {
    struct Case {
        std::string base, path, joined;
    } cases[] = {
        {"http://h", "P/f", "http://h/P/f"},
        {"http://h/", "/P/f", "http://h/P/f"},
        {"https://h/cdn//?sig=a%2Fb&e=1", "P", "https://h/cdn/P?sig=a%2Fb&e=1"},
        {"http://h/x#frag", "f", "http://h/x/f#frag"},
        {"http://u:p@h:8/x?k=v", "f", "http://u:p@h:8/x/f?k=v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::AppendUrlPath(c.base, c.path), c.joined) << c.base;
    EXPECT_EQ(core::AppendUrlQuery("http://h/f", "t=1"), "http://h/f?t=1");
    EXPECT_EQ(core::AppendUrlQuery("http://h/f?k=v", "t=1"), "http://h/f?k=v&t=1");
    EXPECT_EQ(core::AppendUrlQuery("http://h/f?k=v#x", "t=1"), "http://h/f?k=v&t=1#x");
}

// Guards against secrets in URLs (user, password, query values) reaching a
// log line or a report, and against redaction mangling the rest of the text.
TEST(UrlText, RedactionTakesOutUserInformationAndQueryValues) {
    struct Case {
        std::string text, redacted;
    } cases[] = {
        {"no url here", "no url here"},
        {"GET 'https://user:pw@cdn.example/p/f?token=abc&v=2': HTTP 500",
         "GET 'https://***@cdn.example/p/f?token=***&v=***': HTTP 500"},
        {"a http://h/x?secret b http://u@h/y", "a http://h/x?*** b http://***@h/y"},
        {"mail user@example.com then http://h/p@x", "mail user@example.com then http://h/p@x"},
        {"\"http://h/?a=1#frag\"", "\"http://h/?a=***#***\""},
        {"://nothing", "://nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::RedactUrls(c.text), c.redacted) << c.text;
        EXPECT_EQ(core::RedactUrls(c.redacted), c.redacted) << "redacting twice changes nothing";
    }
}

// Guards against the URL shapes that slipped past a pattern: a fragment
// carrying a token, a URL without a scheme, and a password holding a quote,
// a blank or an "@", whole and inside a log line (where a blank or a quote
// would end a URL too early). The built-in parser: no URL parser installed.
TEST(UrlText, RedactionCatchesFragmentsSchemelessUrlsAndOddPasswords) {
    struct Case {
        std::string url, redacted;
    } cases[] = {
        {"http://h/p/#access_token=SECRET", "http://h/p/#***"},
        {"user:SECRET@h/p/f", "***@h/p/f"},
        {"user:SECRET@h:8080/p/f?k=v", "***@h:8080/p/f?k=***"},
        {"http://user:pa\"SECRET@h/p/f", "http://***@h/p/f"},
        {"http://user:it'sSECRET@h/p/f", "http://***@h/p/f"},
        {"http://user:pa SECRET@h/p/f", "http://***@h/p/f"},
        {"http://user:p@SECRET@h/p/f", "http://***@h/p/f"},
        {"http://[::1]:8/p?k=SECRET#f", "http://[::1]:8/p?k=***#***"},
        // A password with a "#" left raw leaves no host to show.
        {"http://user:p#SECRET@h/p/f", "http://***"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::RedactUrl(c.url), c.redacted) << c.url;
        EXPECT_EQ(core::RedactUrl(c.redacted), c.redacted) << "redacting twice changes nothing";
        for (const std::string quote : {"'", "\""}) {
            const std::string line = "Failed to fetch " + quote + c.url + quote + ": HTTP 404";
            const std::string redacted = core::RedactUrls(line);
            EXPECT_EQ(redacted.find("SECRET"), std::string::npos) << line << " -> " << redacted;
            EXPECT_EQ(redacted.find("user"), std::string::npos) << line << " -> " << redacted;
            EXPECT_EQ(redacted.rfind(": HTTP 404"), redacted.size() - 10) << redacted;
        }
    }
    for (const std::string plain :
         {"mail user@example.com, see a:b and c@d", "Failed to load 'UI/icon@2x/a.png'",
          "see http://h:8080 and then mail the team at bob@example.com"})
        EXPECT_EQ(core::RedactUrls(plain), plain) << "a mail address or a path is not a URL";
}

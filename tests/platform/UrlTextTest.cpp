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
        {"\"http://h/?a=1#frag\"", "\"http://h/?a=***#frag\""},
        {"://nothing", "://nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::RedactUrls(c.text), c.redacted) << c.text;
        EXPECT_EQ(core::RedactUrls(c.redacted), c.redacted) << "redacting twice changes nothing";
    }
}

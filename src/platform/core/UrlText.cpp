/*
 * Edits URLs as plain text, without a full parser and without state between calls. The append
 * functions split off the query or fragment, add their piece and put the tail back. RedactUrls
 * looks for "://", widens each hit to a whole URL and passes it to RedactOne, copying the text
 * between URLs as it stands.
 */
#include "platform/core/UrlText.h"

#include <cctype>

namespace manna::core {

namespace {

constexpr std::string_view kRedacted = "***";

// Where the query or fragment of url begins (its size when it has none).
size_t SuffixStart(std::string_view url) {
    // A base without a scheme is searched from its first character.
    const size_t scheme = url.find("://");
    const size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t at = url.find_first_of("?#", from);
    return at == std::string_view::npos ? url.size() : at;
}

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Characters that end a URL inside a text: blanks, quotes and brackets.
bool EndsUrl(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"' || c == '<' ||
           c == '>' || c == '`' || c == '\\';
}

// One URL with its secrets taken out.
std::string RedactOne(std::string_view url) {
    // The URL must contain "://", which RedactUrls ensures; otherwise npos + 3 would wrap to a
    // small offset.
    const size_t authority = url.find("://") + 3;
    size_t authorityEnd = url.find_first_of("/?#", authority);
    if (authorityEnd == std::string_view::npos)
        authorityEnd = url.size();
    std::string out(url.substr(0, authority));
    const size_t at = url.substr(0, authorityEnd).rfind('@');
    if (at != std::string_view::npos && at >= authority) {
        out += kRedacted;
        out += url.substr(at, authorityEnd - at);
    } else {
        out += url.substr(authority, authorityEnd - authority);
    }
    const size_t query = url.find('?', authorityEnd);
    const size_t fragment = url.find('#', authorityEnd);
    // A '?' after '#' belongs to the fragment, so there is no query to rewrite.
    if (query == std::string_view::npos || (fragment != std::string_view::npos && fragment < query))
        return out + std::string(url.substr(authorityEnd));
    out += url.substr(authorityEnd, query + 1 - authorityEnd);
    const size_t queryEnd = fragment == std::string_view::npos ? url.size() : fragment;
    std::string_view params = url.substr(query + 1, queryEnd - query - 1);
    bool first = true;
    // Names are kept and values replaced: "a=1&b&c=" becomes "a=***&***&c=***".
    while (!params.empty() || first) {
        const size_t amp = params.find('&');
        const std::string_view param = params.substr(0, amp);
        if (!first)
            out += '&';
        first = false;
        const size_t eq = param.find('=');
        if (eq != std::string_view::npos) {
            out += param.substr(0, eq + 1);
            out += kRedacted;
        } else if (!param.empty()) {
            out += kRedacted;  // a bare value may be a token as well
        }
        if (amp == std::string_view::npos)
            break;
        params.remove_prefix(amp + 1);
    }
    out += url.substr(queryEnd);
    return out;
}

}  // namespace

std::string AppendUrlPath(std::string_view base, std::string_view path) {
    const size_t suffix = SuffixStart(base);
    std::string_view head = base.substr(0, suffix);
    while (!head.empty() && head.back() == '/')
        head.remove_suffix(1);
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::string out(head);
    out += '/';
    out += path;
    out += base.substr(suffix);
    return out;
}

std::string AppendUrlQuery(std::string_view url, std::string_view parameter) {
    const size_t fragment = url.find('#');
    const std::string_view head = url.substr(0, fragment);
    std::string out(head);
    // "h?a=1" needs an '&', while "h?" and "h?a=1&" take the parameter directly. back() is reached
    // only when head holds a '?', so it is not empty.
    if (head.find('?') == std::string_view::npos)
        out += '?';
    else if (head.back() != '?' && head.back() != '&')
        out += '&';
    out += parameter;
    if (fragment != std::string_view::npos)
        out += url.substr(fragment);
    return out;
}

std::string RedactUrls(std::string_view text) {
    std::string out;
    size_t done = 0;
    size_t from = 0;
    while (true) {
        const size_t mark = text.find("://", from);
        if (mark == std::string_view::npos)
            break;
        // The walk back stops at done, so text already copied out is not taken a second time.
        size_t start = mark;
        while (start > done && IsSchemeChar(text[start - 1]))
            --start;
        // A scheme must begin with a letter. Otherwise only the search position moves on, and the
        // skipped text stays pending from done until a later copy.
        if (start == mark || !std::isalpha(static_cast<unsigned char>(text[start]))) {
            from = mark + 3;
            continue;
        }
        size_t end = mark + 3;
        while (end < text.size() && !EndsUrl(text[end]))
            ++end;
        out += text.substr(done, start - done);
        out += RedactOne(text.substr(start, end - start));
        done = from = end;
    }
    // A rewritten URL ends at least three bytes past its start, so done is 0 only when none was
    // found.
    if (done == 0)
        return std::string(text);
    out += text.substr(done);
    return out;
}

}  // namespace manna::core

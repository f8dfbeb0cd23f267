#include "platform/core/UrlText.h"

#include <algorithm>
#include <atomic>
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

std::atomic<UrlParser> g_parser{nullptr};

bool IsDigits(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The scheme of url ("http" of "http://..."), empty when it has none.
std::string_view SchemeOf(std::string_view url) {
    const size_t mark = url.find("://");
    if (mark == std::string_view::npos || mark == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0])))
        return {};
    for (size_t i = 0; i < mark; ++i)
        if (!IsSchemeChar(url[i]))
            return {};
    return url.substr(0, mark);
}

void AppendRedactedQuery(std::string& out, std::string_view params) {
    bool first = true;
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
}

// Where a user information that a blank or a quote cut off in free text
// would end: the "@" after end, when one comes before any "/" (and any other
// URL) within a short reach; npos otherwise.
size_t CutUserInfoEnd(std::string_view text, size_t end) {
    constexpr size_t kReach = 128;
    const std::string_view rest = text.substr(end, std::min(kReach, text.size() - end));
    const size_t at = rest.find('@');
    if (at == std::string_view::npos)
        return std::string_view::npos;
    const std::string_view gap = rest.substr(0, at);
    // A password with a blank or a quote or two, not a sentence up to a mail address.
    const size_t breaks = static_cast<size_t>(std::count_if(gap.begin(), gap.end(), EndsUrl));
    if (breaks > 2 || gap.find_first_of("/\n") != std::string_view::npos ||
        gap.find("://") != std::string_view::npos)
        return std::string_view::npos;
    return end + at;
}

size_t UrlEnd(std::string_view text, size_t from) {
    while (from < text.size() && !EndsUrl(text[from]))
        ++from;
    return from;
}

// A URL without a scheme around the "@" at `at` of text: "u:p@h/x" (a
// password) or "u@h/x" (a path after the host, so not a mail address).
// Gives its span, or false.
bool SchemelessAround(std::string_view text, size_t at, size_t floor, size_t& start, size_t& end) {
    start = at;
    while (start > floor && !EndsUrl(text[start - 1]))
        --start;
    end = UrlEnd(text, at + 1);
    const std::string_view before = text.substr(start, at - start);
    const std::string_view after = text.substr(at + 1, end - at - 1);
    const size_t slash = after.find('/');
    const bool password = before.find(':') != std::string_view::npos;
    const bool path = slash != std::string_view::npos && slash > 0;
    // User information holds no "/", and a host only its own characters
    // ("UI/icon@2x/a.png" is an asset's path, not a URL).
    const std::string_view host = after.substr(0, after.find_first_of(":/?#"));
    const bool hostLike = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' ||
               c == ']';
    });
    if (before.empty() || !hostLike || before.find_first_of("/?#") != std::string_view::npos ||
        (!password && !path))
        return false;
    // A password cut by one blank or quote: "u:p w@h/x" (the word before it
    // holds the ":").
    if (start > floor + 1 && start - 1 > floor) {
        size_t word = start - 1;
        while (word > floor && !EndsUrl(text[word - 1]))
            --word;
        if (word < start - 1 &&
            text.substr(word, start - 1 - word).find(':') != std::string_view::npos)
            start = word;
    }
    return true;
}

}  // namespace

void SetUrlParser(UrlParser parser) {
    g_parser.store(parser);
}

bool ParseUrlBuiltIn(std::string_view url, UrlParts& parts) {
    parts = UrlParts{};
    const std::string_view scheme = SchemeOf(url);
    size_t from = scheme.empty() ? 0 : scheme.size() + 3;
    parts.scheme = std::string(scheme);
    size_t authorityEnd = url.find_first_of("/?#", from);
    if (authorityEnd == std::string_view::npos)
        authorityEnd = url.size();
    std::string_view authority = url.substr(from, authorityEnd - from);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        parts.hasUserInfo = true;
        authority.remove_prefix(at + 1);
    }
    if (authority.empty())
        return false;
    std::string_view host = authority;
    size_t portFrom = std::string_view::npos;
    if (authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return false;
            portFrom = close + 2;
        }
    } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        portFrom = colon + 1;
    }
    if (portFrom != std::string_view::npos) {
        const std::string_view port = authority.substr(portFrom);
        // "u:p#x@h" has its password where a port would be: not a URL to show.
        if (!IsDigits(port))
            return false;
        parts.port = std::string(port);
    }
    if (host.empty())
        return false;
    parts.host = std::string(host);
    const std::string_view rest = url.substr(authorityEnd);
    const size_t fragment = rest.find('#');
    const size_t query = rest.substr(0, fragment).find('?');
    parts.path = std::string(rest.substr(0, std::min(query, fragment)));
    if (query != std::string_view::npos) {
        parts.hasQuery = true;
        const size_t queryEnd = fragment == std::string_view::npos ? rest.size() : fragment;
        parts.query = std::string(rest.substr(query + 1, queryEnd - query - 1));
    }
    if (fragment != std::string_view::npos) {
        parts.hasFragment = true;
        parts.fragment = std::string(rest.substr(fragment + 1));
    }
    return true;
}

std::string RedactUrl(std::string_view url) {
    UrlParts parts;
    const UrlParser parser = g_parser.load();
    if (!(parser && parser(url, parts)) && !ParseUrlBuiltIn(url, parts)) {
        const std::string_view scheme = SchemeOf(url);
        return scheme.empty() ? std::string(kRedacted)
                              : std::string(scheme) + "://" + std::string(kRedacted);
    }
    // A parser that reads "http://h" as "http://h/" adds a path the text did not have.
    if (parts.path == "/") {
        UrlParts written;
        if (ParseUrlBuiltIn(url, written) && written.path.empty())
            parts.path.clear();
    }
    std::string out;
    if (!parts.scheme.empty())
        out += parts.scheme + "://";
    if (parts.hasUserInfo) {
        out += kRedacted;
        out += '@';
    }
    out += parts.host;
    if (!parts.port.empty())
        out += ":" + parts.port;
    out += parts.path;
    if (parts.hasQuery) {
        out += '?';
        AppendRedactedQuery(out, parts.query);
    }
    if (parts.hasFragment) {
        out += '#';
        if (!parts.fragment.empty())
            out += kRedacted;
    }
    return out;
}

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
    size_t done = 0;  // text before this is in out
    // The URLs without a scheme in text[done, until): "u:p@h/x".
    const auto schemeless = [&](size_t until) {
        size_t from = done;
        while (true) {
            const size_t at = text.substr(0, until).find('@', from);
            if (at == std::string_view::npos)
                break;
            size_t start = 0, end = 0;
            if (!SchemelessAround(text, at, done, start, end)) {
                from = at + 1;
                continue;
            }
            end = std::min(end, until);
            out += text.substr(done, start - done);
            out += RedactUrl(text.substr(start, end - start));
            done = from = end;
        }
    };
    size_t from = 0;
    while (true) {
        const size_t mark = text.find("://", from);
        if (mark == std::string_view::npos)
            break;
        size_t start = mark;
        while (start > done && IsSchemeChar(text[start - 1]))
            --start;
        if (start == mark || !std::isalpha(static_cast<unsigned char>(text[start]))) {
            from = mark + 3;
            continue;
        }
        size_t end = UrlEnd(text, mark + 3);
        // The authority ran to a blank or a quote: a password may go on past it.
        if (text.substr(mark + 3, end - mark - 3).find_first_of("/?#@") == std::string_view::npos) {
            if (const size_t at = CutUserInfoEnd(text, end); at != std::string_view::npos)
                end = UrlEnd(text, at + 1);
        }
        schemeless(start);
        out += text.substr(done, start - done);
        std::string url(text.substr(start, end - start));
        // A blank or quote cut out of the user information would stop any parser.
        if (const size_t at = url.rfind('@', url.find_first_of("/?#", mark + 3 - start));
            at != std::string::npos && url.find_first_of(" \t'\"`", mark + 3 - start) < at)
            url = std::string(text.substr(start, mark + 3 - start)) + std::string(kRedacted) + "@" +
                  RedactUrl("x://" + url.substr(at + 1)).substr(4);
        else
            url = RedactUrl(url);
        out += url;
        done = from = end;
    }
    schemeless(text.size());
    if (done == 0)
        return std::string(text);
    out += text.substr(done);
    return out;
}

}  // namespace manna::core

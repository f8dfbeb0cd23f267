#include "platform/framework/CurlLibrary.h"

#include <dlfcn.h>
#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace manna::framework {

namespace {

struct Loaded {
    std::once_flag once;
    CurlApi api{};
    std::string error;                // empty when api is complete
    std::atomic<bool> urlApi{false};  // loaded, with the URL API
};

// Never destroyed: a preload may still be running when the process ends.
Loaded& State() {
    static Loaded& state = *new Loaded;
    return state;
}

std::string LibraryName() {
    const char* chosen = std::getenv("MANNA_CURL_LIBRARY");
    return chosen && *chosen ? chosen : MANNA_CURL_LIBRARY;
}

template <typename F>
bool Resolve(void* handle, const char* name, F& slot, std::string& error) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot && error.empty())
        error = "Failed to load " + LibraryName() + ": it has no " + name;
    return slot != nullptr;
}

void Load(Loaded& state) {
    const std::string name = LibraryName();
    // RTLD_LOCAL: the shell alone calls it, through these pointers.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        state.error = "Failed to load " + name + ": " + (why ? why : "the loader gave no reason");
        return;
    }
    CurlApi& a = state.api;
    std::string& e = state.error;
    Resolve(handle, "curl_easy_init", a.easy_init, e);
    Resolve(handle, "curl_easy_setopt", a.easy_setopt, e);
    Resolve(handle, "curl_easy_getinfo", a.easy_getinfo, e);
    Resolve(handle, "curl_easy_perform", a.easy_perform, e);
    Resolve(handle, "curl_easy_cleanup", a.easy_cleanup, e);
    Resolve(handle, "curl_easy_strerror", a.easy_strerror, e);
    Resolve(handle, "curl_multi_init", a.multi_init, e);
    Resolve(handle, "curl_multi_add_handle", a.multi_add_handle, e);
    Resolve(handle, "curl_multi_remove_handle", a.multi_remove_handle, e);
    Resolve(handle, "curl_multi_perform", a.multi_perform, e);
    Resolve(handle, "curl_multi_poll", a.multi_poll, e);
    Resolve(handle, "curl_multi_wakeup", a.multi_wakeup, e);
    Resolve(handle, "curl_multi_info_read", a.multi_info_read, e);
    Resolve(handle, "curl_multi_cleanup", a.multi_cleanup, e);
    Resolve(handle, "curl_slist_append", a.slist_append, e);
    Resolve(handle, "curl_slist_free_all", a.slist_free_all, e);
    // Optional: redaction falls back to the built-in URL parser without them.
    std::string optional;
    Resolve(handle, "curl_url", a.url, optional);
    Resolve(handle, "curl_url_set", a.url_set, optional);
    Resolve(handle, "curl_url_get", a.url_get, optional);
    Resolve(handle, "curl_url_cleanup", a.url_cleanup, optional);
    Resolve(handle, "curl_free", a.free, optional);
    if (!optional.empty())
        a.url = nullptr;
    decltype(&curl_global_init) globalInit = nullptr;
    if (!Resolve(handle, "curl_global_init", globalInit, e) || !e.empty())
        return;
    if (const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        e = "Failed to initialise " + LibraryName() + ": curl_global_init returned " +
            std::to_string(code);
    if (e.empty() && a.url) {
        state.urlApi.store(true);
        core::SetUrlParser(&CurlLibrary::ParseUrl);
    }
    // The handle stays open for the process: transfers run until its end.
}

}  // namespace

void CurlLibrary::Preload() {
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            Loaded& state = State();
            std::call_once(state.once, Load, std::ref(state));
        }).detach();
    });
}

bool CurlLibrary::ParseUrl(std::string_view url, core::UrlParts& parts) {
    Loaded& state = State();
    if (!state.urlApi.load())
        return false;  // never waits for a load: the log calls this
    const CurlApi& curl = state.api;
    const std::string text(url);
    if (text.size() != std::char_traits<char>::length(text.c_str()))
        return false;  // a NUL inside: no parser reads it as the request would
    CURLU* handle = curl.url();
    if (!handle)
        return false;
    // Any scheme: a URL is redacted whatever the build of libcurl supports.
    unsigned int flags = CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME;
#ifdef CURLU_ALLOW_SPACE
    flags |= CURLU_ALLOW_SPACE;
#endif
    bool ok = curl.url_set(handle, CURLUPART_URL, text.c_str(), flags) == CURLUE_OK;
    const auto part = [&](CURLUPart which, std::string& out) {
        char* value = nullptr;
        if (curl.url_get(handle, which, &value, 0) != CURLUE_OK || !value)
            return false;
        out = value;
        curl.free(value);
        return true;
    };
    if (ok) {
        parts = core::UrlParts{};
        std::string ignored;
        parts.hasUserInfo = part(CURLUPART_USER, ignored) || part(CURLUPART_PASSWORD, ignored) ||
                            part(CURLUPART_OPTIONS, ignored);
        ok = part(CURLUPART_HOST, parts.host);
        part(CURLUPART_PORT, parts.port);
        part(CURLUPART_PATH, parts.path);
        parts.hasQuery = part(CURLUPART_QUERY, parts.query);
        parts.hasFragment = part(CURLUPART_FRAGMENT, parts.fragment);
        // The library guesses a scheme for "u:p@h/x"; the text shown has none.
        if (std::string scheme;
            part(CURLUPART_SCHEME, scheme) &&
            strncasecmp(text.c_str(), (scheme + "://").c_str(), scheme.size() + 3) == 0)
            parts.scheme = text.substr(0, scheme.size());
        // A raw "@" left in the host means the login was not all taken out.
        if (parts.host.find('@') != std::string::npos)
            ok = false;
    }
    curl.url_cleanup(handle);
    return ok;
}

const CurlApi& CurlLibrary::Get() {
    Loaded& state = State();
    std::call_once(state.once, Load, std::ref(state));
    if (!state.error.empty())
        throw std::runtime_error(state.error);
    return state.api;
}

}  // namespace manna::framework

#include "platform/framework/CurlLibrary.h"

#include <dlfcn.h>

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
    std::string error;  // empty when api is complete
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
    decltype(&curl_global_init) globalInit = nullptr;
    if (!Resolve(handle, "curl_global_init", globalInit, e) || !e.empty())
        return;
    if (const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        e = "Failed to initialise " + LibraryName() + ": curl_global_init returned " +
            std::to_string(code);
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

const CurlApi& CurlLibrary::Get() {
    Loaded& state = State();
    std::call_once(state.once, Load, std::ref(state));
    if (!state.error.empty())
        throw std::runtime_error(state.error);
    return state.api;
}

}  // namespace manna::framework

#pragma once
// libcurl, opened at run time instead of linked. With the chain it needs (TLS,
// Kerberos, LDAP, SSH, IDN, ...) it is some thirty shared objects, whose load
// and relocation were the largest part of the process start; opened on a
// thread of its own while the first frames run, it is ready before the first
// request. Every call into libcurl goes through Get(). The library is the
// build's libcurl (its soname), or the one the environment variable
// MANNA_CURL_LIBRARY names.
//
// Any thread.

#include <curl/curl.h>

#include <string_view>

#include "platform/core/UrlText.h"

namespace manna::framework {

// The libcurl functions the shell calls, by their names without "curl_".
struct CurlApi {
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_wakeup) multi_wakeup;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    // The URL API: null when the library has none (the built-in URL parser
    // of core/UrlText.h is used then).
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_free) free = nullptr;
};

class CurlLibrary {
public:
    CurlLibrary() = delete;

    // Begins opening the library (and its global initialisation) on a thread
    // of its own and returns at once; a no-op once begun.
    static void Preload();
    // The library's functions, opened and initialised once (waiting for a
    // Preload under way). Raises std::runtime_error naming the library and
    // the loader's reason when it cannot be opened, or the missing function.
    static const CurlApi& Get();

    // Splits url with libcurl's URL parser, as a request would read it (a URL
    // without a scheme is read as the library guesses one). False when the
    // library is not open yet, has no URL API, or refuses url. Once the
    // library is open this is the URL parser of core::RedactUrl.
    static bool ParseUrl(std::string_view url, core::UrlParts& parts);
};

}  // namespace manna::framework

#pragma once
// libcurl, loaded at the first request rather than with the program: it and the
// libraries it needs take about 9 ms to load and relocate, and nothing before the first
// window needs the network.

#include <curl/curl.h>

namespace kn::host {

// The entry points this program calls, typed as libcurl's header declares them.
struct CurlLibrary {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) urlCleanup;
  decltype(&curl_url_set) urlSet;
  decltype(&curl_url_get) urlGet;
  decltype(&curl_url_strerror) urlStrerror;
  decltype(&curl_free) free;
};

// Loads libcurl and runs its global initialisation once, from any thread. Throws
// CommandError when the library or one of its entry points is missing.
const CurlLibrary& curlLibrary();

}  // namespace kn::host

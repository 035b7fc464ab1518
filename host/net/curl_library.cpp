#include "host/net/curl_library.h"

#include <dlfcn.h>

#include <string>

#include "host/lib/command_surface.h"

namespace kn::host {

namespace {

// The soname libcurl has kept since 7.16, whatever its TLS back end.
constexpr char kCurlSoname[] = "libcurl.so.4";

template <typename Function>
void bind(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(dlsym(library, name));
  if (!out) throw CommandError(std::string("network: ") + kCurlSoname + " has no " + name);
}

CurlLibrary load() {
  // Never closed: handles and the global state live until the program ends.
  void* library = dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  if (!library) throw CommandError(std::string("network: cannot load ") + kCurlSoname);
  CurlLibrary curl{};
  bind(library, "curl_global_init", curl.globalInit);
  bind(library, "curl_easy_init", curl.easyInit);
  bind(library, "curl_easy_setopt", curl.easySetopt);
  bind(library, "curl_easy_perform", curl.easyPerform);
  bind(library, "curl_easy_getinfo", curl.easyGetinfo);
  bind(library, "curl_easy_cleanup", curl.easyCleanup);
  bind(library, "curl_easy_strerror", curl.easyStrerror);
  bind(library, "curl_slist_append", curl.slistAppend);
  bind(library, "curl_slist_free_all", curl.slistFreeAll);
  bind(library, "curl_url", curl.url);
  bind(library, "curl_url_cleanup", curl.urlCleanup);
  bind(library, "curl_url_set", curl.urlSet);
  bind(library, "curl_url_get", curl.urlGet);
  bind(library, "curl_url_strerror", curl.urlStrerror);
  bind(library, "curl_free", curl.free);
  if (curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw CommandError("network: libcurl cannot start");
  return curl;
}

}  // namespace

const CurlLibrary& curlLibrary() {
  // A failed load throws out of the initialisation, so the next call tries again.
  static const CurlLibrary curl = load();
  return curl;
}

}  // namespace kn::host

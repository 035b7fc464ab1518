/*
 * Turns build-time macros into strings, trimming every trailing slash from the two origins, and
 * derives the site host from the trimmed origin.
 */
#include "ui/shell/build_settings.h"

namespace kn::ui {
namespace {

std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

std::string appVersion() { return KN_VERSION; }
std::string builtInApiUrl() { return withoutTrailingSlash(KN_API_ORIGIN); }
std::string siteOrigin() { return withoutTrailingSlash(KN_SITE_ORIGIN); }

std::string siteHost() {
  const std::string origin = siteOrigin();
  const std::size_t start = origin.find("://");
  std::string host = start == std::string::npos ? origin : origin.substr(start + 3);
  // Cuts off port and path, so host:8443/x gives host; with neither present, npos keeps the whole
  // string.
  return host.substr(0, host.find_first_of(":/"));
}

}  // namespace kn::ui

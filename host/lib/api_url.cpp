/*
 * Picks the API origin and enforces https, with http left for the local machine, and no
 * credentials. The built-in origin is checked during compilation by plain string slicing, a
 * configured one at run time through CurlUrl. Both paths return the text without trailing slashes,
 * so the two sets of rules need to change together.
 */
#include "host/lib/api_url.h"

#include <string_view>

#include "host/lib/command_surface.h"
#include "host/net/curl_url.h"

namespace kn::host {

namespace {
void stripTrailingSlashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}

// The rules checked below, for the origin fixed at build time and when it is built: reading
// it then needs no URL parser, so the vault's boot does not load libcurl.
constexpr bool acceptableBuiltInOrigin(std::string_view origin) {
  constexpr auto npos = std::string_view::npos;
  const std::size_t schemeEnd = origin.find("://");
  if (schemeEnd == npos) return false;
  const std::string_view scheme = origin.substr(0, schemeEnd);
  std::string_view authority = origin.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find('/'));
  if (authority.empty() || authority.find('@') != npos) return false;
  if (scheme == "https") return true;
  // Drops the port: "localhost:8080" gives "localhost" and "[::1]:8080" gives "[::1]". A "[" that
  // is not closed makes npos + 1 = 0, hence an empty host that matches nothing.
  const std::string_view host =
      authority.substr(0, authority.front() == '[' ? authority.find(']') + 1 : authority.find(':'));
  return scheme == "http" && (host == "localhost" || host == "127.0.0.1" || host == "[::1]");
}
static_assert(acceptableBuiltInOrigin(KN_API_ORIGIN),
              "KN_API_ORIGIN must be https (http only for localhost) and carry no credentials");
}  // namespace

std::string validatedApiUrl(const std::optional<std::string>& configured) {
  if (!configured) {
    std::string builtIn = KN_API_ORIGIN;
    stripTrailingSlashes(builtIn);
    return builtIn;
  }
  std::string raw = *configured;
  stripTrailingSlashes(raw);

  const CurlUrl url(raw, "bad API url: ");
  const std::string host = url.host();
  // Whole-name comparison, so a host that merely starts with "localhost" still needs https.
  const bool local = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
  const std::string scheme = url.scheme();
  if (!(scheme == "https" || (scheme == "http" && local)))
    throw CommandError("API url must be https (http is allowed only for localhost)");
  if (url.hasCredentials()) throw CommandError("API url must not contain credentials");

  std::string out = url.serialized();
  if (out.empty()) out = raw;
  // Trimmed again because serializing can add a "/" for an empty path.
  stripTrailingSlashes(out);
  return out;
}

}  // namespace kn::host

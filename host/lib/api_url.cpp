#include "host/lib/api_url.h"

#include "host/lib/command_surface.h"
#include "host/net/curl_url.h"

namespace kn::host {

namespace {
void stripTrailingSlashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}
}  // namespace

std::string validatedApiUrl(const std::optional<std::string>& configured) {
  std::string raw = configured ? *configured : std::string(KN_API_ORIGIN);
  stripTrailingSlashes(raw);

  const CurlUrl url(raw, "bad API url: ");
  const std::string host = url.host();
  const bool local = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
  const std::string scheme = url.scheme();
  if (!(scheme == "https" || (scheme == "http" && local)))
    throw CommandError("API url must be https (http is allowed only for localhost)");
  if (url.hasCredentials()) throw CommandError("API url must not contain credentials");

  std::string out = url.serialized();
  if (out.empty()) out = raw;
  stripTrailingSlashes(out);
  return out;
}

}  // namespace kn::host

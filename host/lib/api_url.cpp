#include "host/lib/api_url.h"

#include <curl/curl.h>

#include <memory>

#include "host/lib/command_surface.h"

namespace kn::host {

namespace {
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

CurlString part(CURLU* url, CURLUPart which) {
  char* out = nullptr;
  if (curl_url_get(url, which, &out, 0) != CURLUE_OK) return nullptr;
  return CurlString(out);
}

void stripTrailingSlashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}
}  // namespace

std::string validatedApiUrl(const std::optional<std::string>& configured) {
  std::string raw = configured ? *configured : std::string(KN_API_ORIGIN);
  stripTrailingSlashes(raw);

  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) throw CommandError("bad API url: out of memory");
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, raw.c_str(), 0);
  if (rc != CURLUE_OK) throw CommandError(std::string("bad API url: ") + curl_url_strerror(rc));

  CurlString scheme = part(url.get(), CURLUPART_SCHEME);
  CurlString host = part(url.get(), CURLUPART_HOST);
  std::string hostText = host ? host.get() : "";
  bool local = hostText == "localhost" || hostText == "127.0.0.1" || hostText == "[::1]";
  std::string schemeText = scheme ? scheme.get() : "";
  if (!(schemeText == "https" || (schemeText == "http" && local)))
    throw CommandError("API url must be https (http is allowed only for localhost)");

  CurlString user = part(url.get(), CURLUPART_USER);
  CurlString password = part(url.get(), CURLUPART_PASSWORD);
  if ((user && *user.get()) || password) throw CommandError("API url must not contain credentials");

  CurlString full = part(url.get(), CURLUPART_URL);
  std::string out = full ? full.get() : raw;
  stripTrailingSlashes(out);
  return out;
}

}  // namespace kn::host

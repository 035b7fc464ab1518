/*
 * Parses an address once into a libcurl URL handle and reads its parts back from it, with an empty
 * string or -1 for a part that cannot be read.
 */
#include "host/net/curl_url.h"

#include "host/lib/command_surface.h"

namespace kn::host {

CurlUrl::CurlUrl(const std::string& text, std::string_view failurePrefix) : url_(curlLibrary().url()) {
  if (!url_) throw CommandError(std::string(failurePrefix) + "out of memory");
  const CurlLibrary& curl = curlLibrary();
  const CURLUcode rc = curl.urlSet(url_.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) throw CommandError(std::string(failurePrefix) + curl.urlStrerror(rc));
}

std::optional<std::string> CurlUrl::part(CURLUPart which, unsigned flags) const {
  char* out = nullptr;
  const CurlLibrary& curl = curlLibrary();
  if (curl.urlGet(url_.get(), which, &out, flags) != CURLUE_OK) return std::nullopt;
  std::string text = out;
  // libcurl allocated the text, so it is copied first and then released with libcurl's own
  // function.
  curl.free(out);
  return text;
}

std::string CurlUrl::scheme() const { return part(CURLUPART_SCHEME).value_or(""); }

std::string CurlUrl::host() const { return part(CURLUPART_HOST).value_or(""); }

long CurlUrl::effectivePort() const {
  // The flag supplies the scheme's port when the address names none: 443 for https.
  const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return port ? std::stol(*port) : -1;
}

bool CurlUrl::hasCredentials() const {
  const auto user = part(CURLUPART_USER);
  // An empty user name does not count, while a password counts even when empty.
  return (user && !user->empty()) || part(CURLUPART_PASSWORD).has_value();
}

std::string CurlUrl::serialized() const { return part(CURLUPART_URL).value_or(""); }

}  // namespace kn::host

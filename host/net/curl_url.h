#pragma once
// An address parsed by libcurl's URL API. The relay hands the parsed handle itself to
// the transfer, so the address it checked is the address it requests.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/net/curl_library.h"

namespace kn::host {

class CurlUrl {
 public:
  // Throws CommandError with `failurePrefix` followed by the parser's message.
  CurlUrl(const std::string& text, std::string_view failurePrefix);

  std::string scheme() const;
  std::string host() const;
  // The explicit port, else the scheme's default.
  long effectivePort() const;
  bool hasCredentials() const;
  std::string serialized() const;
  CURLU* handle() const { return url_.get(); }

 private:
  std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const;

  struct Deleter {
    void operator()(CURLU* u) const { curlLibrary().urlCleanup(u); }
  };
  std::unique_ptr<CURLU, Deleter> url_;
};

}  // namespace kn::host

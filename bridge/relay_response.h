#pragma once
// The page's side of the HTTP relay: the request meta sent in x-kn-meta and the framed
// answer (4-byte big-endian meta length, meta JSON {status, headers}, body) read back.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/api/command.h"

namespace kn::bridge {

struct FetchInit {
  std::string method = "GET";  // "GET", "POST", "PUT" or "DELETE"
  host::Headers headers;       // the relay passes only the few it allows
  host::Bytes body;            // sent with POST and PUT, and with any method when not empty
  // The most answer body bytes accepted; the relay's default cap (64 MiB) when unset.
  // A longer answer fails the call with NetworkError "network: response too large".
  std::optional<std::size_t> maxBytes;
};

class RelayHeaders {
 public:
  RelayHeaders() = default;
  explicit RelayHeaders(std::map<std::string, std::string> lowerCased) : values_(std::move(lowerCased)) {}
  // The value under the lower-cased `name`.
  std::optional<std::string> get(std::string_view name) const;

 private:
  std::map<std::string, std::string> values_;
};

struct RelayResponse {
  int status = 0;
  bool ok = false;  // 200 <= status < 300
  RelayHeaders headers;
  host::Bytes body;

  // The body as UTF-8 JSON; throws MalformedDataError when it is none (an empty body too).
  host::Json json() const;
  // A copy of the body.
  host::Bytes arrayBuffer() const { return body; }
};

// JSON of {method, url, headers[, maxBytes]} with every character from U+0080 written as
// a \uXXXX escape (surrogate pairs above U+FFFF), so the header value stays ASCII and
// parses to the same text. Throws MalformedDataError for text that is not UTF-8.
std::string relayMeta(const std::string& url, const FetchInit& init);

// Reads the relay's framed answer; throws MalformedDataError when it is not one.
RelayResponse parseRelayAnswer(host::Bytes framed);

}  // namespace kn::bridge

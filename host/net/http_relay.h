#pragma once
// http_request: the one road from the application to the sync services. The host checks
// each destination against a fixed allowlist, passes on a few request headers, performs
// the request and answers status, headers and body in one framed byte array:
// 4-byte big-endian length L, L bytes of meta JSON {status, headers}, then the body.
//
// The request meta (header x-kn-meta) is {method, url, headers} plus an optional
// `maxBytes`: the most body bytes the caller accepts. Without it kRelayDefaultMaxBytes
// applies, so a hostile server cannot fill the host's memory. Redirects are answered to
// the caller as they are, never followed.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/api/command.h"

namespace kn::host {

class CommandSurface;
class CurlUrl;

inline constexpr std::size_t kRelayDefaultMaxBytes = 64 * 1024 * 1024;

struct RelayOrigin {
  std::string scheme;
  std::string host;
  long port = 0;
};

// The Dropbox API and content hosts on https and the default port; in a build made for
// the local stand-in, its two loopback ports.
std::vector<RelayOrigin> defaultDropboxOrigins();

enum class RelayDestination { Api, Dropbox };

// Which allowed destination `url` names: the API origin first, then the Dropbox origins.
// Scheme and host are compared case-insensitively; a URL with a user name or password
// matches neither.
std::optional<RelayDestination> relayDestination(const CurlUrl& url, const CurlUrl& api,
                                                 const std::vector<RelayOrigin>& dropbox);

// 180 s plus one second per full 50 KiB of upload, at most 600 s.
std::chrono::seconds relayRequestTimeout(std::size_t bodyLength);

struct RelayOptions {
  // As HostConfig::apiUrl: validated on every call, so a bad value fails each request.
  std::optional<std::string> apiUrl;
  // Only tests name others (loopback servers).
  std::vector<RelayOrigin> dropboxOrigins = defaultDropboxOrigins();
  std::chrono::milliseconds connectTimeout{20'000};
  std::function<std::chrono::milliseconds(std::size_t bodyLength)> requestTimeout = relayRequestTimeout;
};

// Answers the framed bytes, or fails with "bad meta: …", "bad url: …", "network: …"
// (also "network: response too large" past the caller's cap), "request to a host
// outside the allowlist", "method not allowed" or an API url message. Every HTTP status
// is an answer. Texts never carry header values. Thread-safe; runs on the caller's thread.
Answer relayHttpRequest(const RelayOptions& options, Request& request);

void registerRelayCommand(CommandSurface& surface, RelayOptions options);

}  // namespace kn::host

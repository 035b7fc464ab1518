#pragma once
// The one road both cloud clients take to the server: an HTTP exchange through the
// host's relay. Kept as a function so the clients need nothing of the host but this.

#include <functional>
#include <string>

#include "bridge/host_bridge.h"
#include "bridge/relay_response.h"

namespace kn::sync {

// Answers every HTTP status; raises NetworkError only when no answer was obtained.
using Fetch = std::function<bridge::RelayResponse(const std::string& url, bridge::FetchInit init)>;

inline Fetch fetchThrough(bridge::HostBridge& bridge) {
  return [&bridge](const std::string& url, bridge::FetchInit init) { return bridge.fetch(url, std::move(init)); };
}

// One request of the protocol, ready for a Fetch.
struct CloudRequest {
  std::string url;
  bridge::FetchInit init;
};

// Yields the session token at each request (the account manager reads it from the secret
// store each time, so a token replaced meanwhile is used at once).
using TokenSource = std::function<std::string()>;

inline TokenSource fixedToken(std::string token) {
  return [token = std::move(token)] { return token; };
}

}  // namespace kn::sync

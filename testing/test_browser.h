#pragma once
// The user's browser in an authorization test: it loads the consent page and follows
// the page's redirect to the loopback receiver, as a browser on this machine would. The
// redirect is requested by the name localhost, which the receiver must accept.

#include <cstdint>
#include <string>

namespace kn::testing {

struct BrowserVisit {
  int pageStatus = 0;      // of the consent page; 0: no answer
  int receiverStatus = 0;  // of the loopback receiver; 0: no redirect, or no answer
};

BrowserVisit visitAuthorizationPage(const std::string& url);

// A TCP port on 127.0.0.1 nobody listened on a moment ago, for a receiver of
// one test (the real ports may be in use by the application or a parallel test).
std::uint16_t freeLoopbackPort();

}  // namespace kn::testing

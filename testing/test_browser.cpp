/*
 * Plays a browser with plain HTTP requests: it loads a page, takes the redirect from its Location
 * header and requests that address in turn, keeping both statuses. A separate helper asks the
 * kernel for an unused loopback port.
 */
#include "testing/test_browser.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kn::testing {
namespace {

// "scheme://host:port" and the rest of an absolute http address.
std::pair<std::string, std::string> splitUrl(const std::string& url) {
  const std::size_t authority = url.find("://");
  if (authority == std::string::npos) throw std::invalid_argument("not an absolute url");
  // The search starts past the separator's own slashes: for the scheme http the separator is at 4,
  // so it begins at 7.
  const std::size_t path = url.find('/', authority + 3);
  if (path == std::string::npos) return {url, "/"};
  return {url.substr(0, path), url.substr(path)};
}

int statusOf(const httplib::Result& result) { return result ? result->status : 0; }

}  // namespace

BrowserVisit visitAuthorizationPage(const std::string& url) {
  BrowserVisit visit;
  const auto [origin, target] = splitUrl(url);
  httplib::Client page(origin);
  const httplib::Result consent = page.Get(target);
  visit.pageStatus = statusOf(consent);
  // Integer division lets any 3xx status through, as 302 / 100 is 3. A 200 ends the visit here
  // with receiverStatus still 0.
  if (!consent || consent->status / 100 != 3 || !consent->has_header("Location")) return visit;
  const auto [receiverOrigin, receiverTarget] = splitUrl(consent->get_header_value("Location"));
  httplib::Client receiver(receiverOrigin);
  visit.receiverStatus = statusOf(receiver.Get(receiverTarget));
  return visit;
}

std::uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left 0, so bind picks a free one and getsockname writes it back into address.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

}  // namespace kn::testing

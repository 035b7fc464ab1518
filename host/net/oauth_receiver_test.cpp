/*
 * Drives the receiver over real loopback sockets: a test calls begin, writes raw request bytes to
 * the port it answers, reads the reply to the end and then checks what wait returns or throws.
 * Small helpers build the request heads and turn a thrown CommandError into a comparable string.
 * Most tests pick ports that are free at that moment, and the lifetime test replaces the clock, so
 * neither the fixed ports nor a five-minute wait is needed. The last two tests reach the same
 * receiver through the command surface and through a whole host.
 */
#include "host/net/oauth_receiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "host/lib/command_surface.h"
#include "host/lib/host.h"
#include "testing/loopback_server.h"
#include "testing/raw_connection.h"
#include "testing/test_host.h"

namespace kn::host {
namespace {

using namespace std::chrono_literals;
using kn::testing::Loopback;
using kn::testing::RawConnection;
using kn::testing::RawReply;
using kn::testing::TakenPort;

// 30 characters from the set begin accepts (16 to 128 letters, digits, "-" or "_"), so it can
// stand in a query without escaping.
const std::string kState = "state-for-the-loopback-test_42";

// Starts where the real clock is and moves only when told.
class ManualClock {
 public:
  // The time stands still between calls to advance, however long the test really takes.
  std::chrono::steady_clock::time_point now() const { return start_ + std::chrono::nanoseconds(offset_.load()); }
  void advance(std::chrono::nanoseconds by) { offset_ += by.count(); }
  // The returned function holds a pointer to this clock, so the clock must outlive the receiver
  // that was given it.
  std::function<std::chrono::steady_clock::time_point()> function() {
    return [this] { return now(); };
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  // Atomic because the test thread advances it while the receiver's threads may be reading the
  // time.
  std::atomic<std::int64_t> offset_{0};
};

// Ports where nothing listens now; the receiver takes them a moment later.
std::vector<std::uint16_t> freePorts(std::size_t count) {
  std::vector<std::uint16_t> ports;
  while (ports.size() < count) {
    const auto port = std::uint16_t(kn::testing::unusedLoopbackPort());
    // Nothing reserves a port between two calls, so the same number may be offered twice.
    // Duplicates are dropped and the loop goes on until there are count distinct ports.
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  return ports;
}

// The query is pasted in as it stands, so callers escape it themselves. An empty host means the
// correct one for the port, and the closing blank line completes the head.
std::string redirectHead(std::uint16_t port, const std::string& query, const std::string& host = "") {
  return "GET /oauth/dropbox?" + query +
         " HTTP/1.1\r\nHost: " + (host.empty() ? "localhost:" + std::to_string(port) : host) +
         "\r\nUser-Agent: test\r\n\r\n";
}

std::string codeRedirect(std::uint16_t port, const std::string& code) {
  return redirectHead(port, "state=" + kState + "&code=" + code);
}

// Sends one request on a connection of its own, which is gone again when the function returns.
RawReply roundTrip(std::uint16_t port, const std::string& request, Loopback address = Loopback::V4) {
  RawConnection c(port, address);
  c.send(request);
  return c.readToEnd();
}

// An empty reply gives an empty string, and a reply without a line end comes back whole, so a
// missing answer shows up as a plain mismatch.
std::string statusLine(const RawReply& reply) { return reply.bytes.substr(0, reply.bytes.find("\r\n")); }

// Catches CommandError alone; another exception type leaves the helper and fails the test. The
// closing text makes a call that wrongly succeeds visible in the comparison.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "(no failure)";
}

// Everything but the ports keeps its default: 16 connections, 5 s for the head and a lifetime of
// 300 s.
OAuthReceiverOptions withPorts(std::vector<std::uint16_t> ports) {
  OAuthReceiverOptions o;
  o.ports = std::move(ports);
  return o;
}

TEST(OAuthReceiver, DeliversTheCodeOfARedirectOverEitherLoopbackAddress) {
  std::vector<Loopback> addresses{Loopback::V4};
  if (kn::testing::hasIpv6Loopback()) addresses.push_back(Loopback::V6);
  OAuthReceiver receiver(withPorts(freePorts(3)));
  for (Loopback address : addresses) {
    // Each address gets a session of its own, since a delivered code ends the session.
    const std::uint16_t port = receiver.begin(kState);
    const RawReply reply = roundTrip(port, codeRedirect(port, "the-code"), address);
    EXPECT_TRUE(reply.closed);
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    // The end of the page proves that the body was written whole before the connection closed.
    EXPECT_TRUE(reply.bytes.ends_with("</html>\n"));
    EXPECT_EQ(receiver.wait(), "the-code");
  }
}

TEST(OAuthReceiver, RefusedRequestsAreAnsweredAndTheSessionKeepsWaiting) {
  OAuthReceiver receiver(withPorts(freePorts(1)));
  const std::uint16_t port = receiver.begin(kState);
  const std::string p = std::to_string(port);
  const std::string secret = "code-that-must-not-leak";
  const std::string query = "state=" + kState + "&code=" + secret;
  struct Case {
    const char* name;
    std::string request;
    std::string status;
    // When set, the client ends its sending side after the request, so the server sees the stream
    // finish instead of waiting for the head deadline.
    bool endStream = false;
  };
  // Apart from the oversized code, each request carries the secret, so the leak check below has
  // something to find. With port 50000 the "other port" case names localhost:150000, which must
  // not pass as a match. The 9000 filler bytes exceed the 8192-byte head limit without ever
  // reaching a blank line.
  const std::vector<Case> cases = {
      {"post", "POST /oauth/dropbox?" + query + " HTTP/1.1\r\nHost: localhost:" + p + "\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
      {"other host", redirectHead(port, query, "attacker.example:" + p), "HTTP/1.1 400 Bad Request"},
      {"other port", redirectHead(port, query, "localhost:1" + p), "HTTP/1.1 400 Bad Request"},
      {"no host", "GET /oauth/dropbox?" + query + " HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"other path", "GET /oauth/other?" + query + " HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n",
       "HTTP/1.1 404 Not Found"},
      {"missing state", redirectHead(port, "code=" + secret), "HTTP/1.1 400 Bad Request"},
      {"wrong state", redirectHead(port, "state=" + std::string(kState.size(), 'x') + "&code=" + secret),
       "HTTP/1.1 400 Bad Request"},
      {"code of 2049", codeRedirect(port, std::string(2049, 'c')), "HTTP/1.1 400 Bad Request"},
      {"head of 9000 bytes without an end",
       "GET /oauth/dropbox?" + query + " HTTP/1.1\r\nX-Fill: " + std::string(9000, 'f'), "HTTP/1.1 400 Bad Request"},
      {"stream ends before the head does", "GET /oauth/dropbox?" + query + " HTTP/1.1\r\n", "HTTP/1.1 400 Bad Request",
       true},
  };
  for (const Case& c : cases) {
    RawConnection connection(port);
    connection.send(c.request);
    if (c.endStream) connection.finishSending();
    const RawReply reply = connection.readToEnd();
    EXPECT_TRUE(reply.closed) << c.name;
    EXPECT_EQ(statusLine(reply), c.status) << c.name;
    // A refusal has no body: its length is zero and the reply stops right after the blank line of
    // the headers.
    EXPECT_NE(reply.bytes.find("Content-Length: 0\r\n"), std::string::npos) << c.name;
    EXPECT_TRUE(reply.bytes.ends_with("\r\n\r\n")) << c.name;
    EXPECT_EQ(reply.bytes.find(secret), std::string::npos) << c.name;
  }
  // Ten refusals later the same session on the same port must still take a valid redirect.
  EXPECT_EQ(statusLine(roundTrip(port, codeRedirect(port, "right"))), "HTTP/1.1 200 OK");
  EXPECT_EQ(receiver.wait(), "right");
}

TEST(OAuthReceiver, OnlyTheFirstDeliveredResultCounts) {
  OAuthReceiver receiver(withPorts(freePorts(1)));
  const std::uint16_t port = receiver.begin(kState);
  // Both connections are opened before any result exists, because the first result ends the
  // session and with it the listening.
  RawConnection first(port), second(port);
  // Long enough for the listener (which polls every 25 ms) to accept both, so the second
  // reaches a handler too.
  std::this_thread::sleep_for(200ms);
  first.send(codeRedirect(port, "first"));
  EXPECT_EQ(statusLine(first.readToEnd()), "HTTP/1.1 200 OK");
  // The late request is well formed, so it still gets the 200 page, but its error must not replace
  // the code already delivered.
  second.send(redirectHead(port, "state=" + kState + "&error=access_denied"));
  EXPECT_EQ(statusLine(second.readToEnd()), "HTTP/1.1 200 OK");
  EXPECT_EQ(receiver.wait(), "first");
}

TEST(OAuthReceiver, ProviderErrorEndsTheWaitWithItsCleanedText) {
  OAuthReceiver receiver(withPorts(freePorts(1)));
  const std::uint16_t port = receiver.begin(kState);
  // The value decodes to "access denied!"; the space and the exclamation mark are then removed,
  // leaving "accessdenied".
  const RawReply reply = roundTrip(port, redirectHead(port, "state=" + kState + "&error=access+denied%21"));
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
  EXPECT_TRUE(reply.bytes.ends_with("</html>\n"));
  EXPECT_EQ(failureOf([&] { receiver.wait(); }), "accessdenied");
}

// Waits until nothing listens on the port any more: the session has finished.
void waitUntilClosed(std::uint16_t port) {
  // Connecting throws once nobody listens. With 1000 tries and 5 ms between them it gives up after
  // 5 s or a little more. FAIL records the failure and leaves this helper, not the test that
  // called it.
  for (int i = 0; i < 1000; ++i) {
    try {
      RawConnection probe(port);
    } catch (const std::runtime_error&) {
      return;
    }
    std::this_thread::sleep_for(5ms);
  }
  FAIL() << "port " << port << " still listens";
}

TEST(OAuthReceiver, AResultThatArrivedBeforeTheWaitIsAnsweredOnce) {
  OAuthReceiver receiver(withPorts(freePorts(1)));
  const std::uint16_t port = receiver.begin(kState);
  roundTrip(port, codeRedirect(port, "early"));
  // Makes sure that the session is over before wait is called, so the code must have been kept for
  // it.
  waitUntilClosed(port);
  EXPECT_EQ(receiver.wait(), "early");
  EXPECT_EQ(failureOf([&] { receiver.wait(); }), "no authorization is pending");
}

TEST(OAuthReceiver, AStalledClientDoesNotHoldUpTheRedirect) {
  OAuthReceiverOptions options = withPorts(freePorts(1));
  // Far longer than the test runs, so the stalled connection cannot be ended by its deadline and
  // free the way for the redirect.
  options.headDeadline = 60s;
  OAuthReceiver receiver(options);
  const std::uint16_t port = receiver.begin(kState);
  RawConnection stalled(port);
  stalled.send("GET /oauth/dropbox?state=");
  EXPECT_EQ(statusLine(roundTrip(port, codeRedirect(port, "through"))), "HTTP/1.1 200 OK");
  EXPECT_EQ(receiver.wait(), "through");
  EXPECT_FALSE(stalled.answered()) << "its head is still being waited for";
}

TEST(OAuthReceiver, TheHeadDeadlineCoversTheWholeHeadNotEachRead) {
  OAuthReceiverOptions options = withPorts(freePorts(1));
  options.headDeadline = 300ms;
  OAuthReceiver receiver(options);
  const std::uint16_t port = receiver.begin(kState);
  // A valid redirect, one byte every 20 ms: about 2.5 s in all, far past the deadline,
  // though no single read waits longer than 20 ms.
  const std::string request = codeRedirect(port, std::string(60, 'c'));
  RawConnection slow(port);
  std::size_t sent = 0;
  // At one byte every 20 ms about 15 bytes go out before the 300 ms are over. The loop stops as
  // soon as an answer arrives or a send fails.
  while (sent < request.size() && !slow.answered()) {
    if (!slow.send(request.substr(sent++, 1))) break;
    std::this_thread::sleep_for(20ms);
  }
  const RawReply reply = slow.readToEnd();
  // Bytes left unsent show that the server answered before the head was complete.
  EXPECT_LT(sent, request.size());
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(statusLine(roundTrip(port, codeRedirect(port, "fast"))), "HTTP/1.1 200 OK");
  EXPECT_EQ(receiver.wait(), "fast");
}

TEST(OAuthReceiver, TheSeventeenthConcurrentConnectionIsClosedWithoutAnAnswer) {
  OAuthReceiverOptions options = withPorts(freePorts(1));
  // Keeps the held connections from timing out, so that all of them still count when the extra one
  // arrives.
  options.headDeadline = 60s;
  OAuthReceiver receiver(options);
  const std::uint16_t port = receiver.begin(kState);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 16; ++i) {
    held.push_back(std::make_unique<RawConnection>(port));
    // An unfinished head keeps the connection occupied. These four bytes are also the start of the
    // request that one of the sixteen completes below.
    held.back()->send("GET ");
  }
  RawConnection extra(port);
  const RawReply refused = extra.readToEnd();
  EXPECT_TRUE(refused.closed);
  // Over the limit the connection is dropped without even a status line, unlike a refused request,
  // which gets a 400, 404 or 405.
  EXPECT_EQ(refused.bytes, "");
  // The sixteen are still being read: one of them completes its redirect.
  held[7]->send("/oauth/dropbox?state=" + kState + "&code=held HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                "\r\n\r\n");
  EXPECT_EQ(statusLine(held[7]->readToEnd()), "HTTP/1.1 200 OK");
  EXPECT_EQ(receiver.wait(), "held");
}

TEST(OAuthReceiver, TheSessionEndsWithTimeoutThreeHundredSecondsAfterBegin) {
  // Declared before the receiver, which calls it, and therefore destroyed after it.
  ManualClock clock;
  // Declared before the receiver, so a wait that never ends is cancelled, not waited for.
  std::future<std::string> waited;
  OAuthReceiverOptions options = withPorts(freePorts(1));
  options.now = clock.function();
  OAuthReceiver receiver(options);

  std::uint16_t port = receiver.begin(kState);
  // One millisecond short of the 300,000 ms lifetime, so the redirect must still be accepted.
  clock.advance(299'999ms);
  EXPECT_EQ(statusLine(roundTrip(port, codeRedirect(port, "in-time"))), "HTTP/1.1 200 OK");
  EXPECT_EQ(receiver.wait(), "in-time");

  waitUntilClosed(port);
  // The clock already stands at 299.999 s, but the lifetime counts from this begin, so the new
  // session needs a full 300 s more.
  port = receiver.begin(kState);
  waited = std::async(std::launch::async, [&] { return failureOf([&] { receiver.wait(); }); });
  // It does not matter whether wait is already blocking by now: a timeout that comes first is kept
  // for it.
  clock.advance(300s);
  // Real time barely moves: only the injected clock can end the session this soon.
  ASSERT_EQ(waited.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(waited.get(), "timeout");
  waitUntilClosed(port);
  EXPECT_NO_THROW(receiver.begin(kState));
}

TEST(OAuthReceiver, BeginTakesTheFirstPortWhoseAddressesAreFree) {
  const std::vector<std::uint16_t> ports = freePorts(3);
  {
    // With the first port occupied, begin must move on to the second instead of failing.
    TakenPort taken(ports[0]);
    OAuthReceiver receiver(withPorts(ports));
    EXPECT_EQ(receiver.begin(kState), ports[1]);
  }
  {
    TakenPort a(ports[0]), b(ports[1]), c(ports[2]);
    OAuthReceiver receiver(withPorts(ports));
    EXPECT_EQ(failureOf([&] { receiver.begin(kState); }), "ports busy");
  }
  if (kn::testing::hasIpv6Loopback()) {
    // Only the IPv6 side of the first port is taken. A session needs both addresses on one port,
    // so begin has to give up the whole port.
    TakenPort v6(ports[0], Loopback::V6);
    OAuthReceiver receiver(withPorts(ports));
    EXPECT_EQ(receiver.begin(kState), ports[1]);
    // The IPv4 socket of the first port was given back.
    EXPECT_NO_THROW(TakenPort(ports[0], Loopback::V4));
  }
}

TEST(OAuthReceiver, OneSessionAtATimeAndCancelFreesTheSlot) {
  OAuthReceiver receiver(withPorts(freePorts(2)));
  EXPECT_NO_THROW(receiver.cancel());  // nothing pending
  EXPECT_EQ(failureOf([&] { receiver.wait(); }), "no authorization is pending");

  receiver.begin(kState);
  // The refused call must leave the running session as it was.
  EXPECT_EQ(failureOf([&] { receiver.begin(kState); }), "busy");
  auto waited = std::async(std::launch::async, [&] { return failureOf([&] { receiver.wait(); }); });
  receiver.cancel();
  // Right away: begin waits for the cancelled listener to leave the slot.
  const std::uint16_t port = receiver.begin(kState);
  // The earlier waiter gets the end of its own session, although a new one is already pending.
  EXPECT_EQ(waited.get(), "cancelled");
  EXPECT_EQ(statusLine(roundTrip(port, codeRedirect(port, "after-cancel"))), "HTTP/1.1 200 OK");
  EXPECT_EQ(receiver.wait(), "after-cancel");
}

TEST(OAuthReceiver, BeginRefusesABadState) {
  OAuthReceiver receiver(withPorts(freePorts(1)));
  // One character too short, one too long, a fitting length with forbidden characters, and empty.
  for (const std::string& state : {std::string(15, 'a'), std::string(129, 'a'), std::string(20, '.'), std::string()})
    EXPECT_EQ(failureOf([&] { receiver.begin(state); }), "bad state") << state;
}

TEST(OAuthReceiver, CommandsAnswerThePortTheCodeAndNull) {
  OAuthReceiver receiver(withPorts(freePorts(1)));
  CommandSurface surface;
  registerOAuthCommands(surface, receiver);
  EXPECT_EQ(surface.invoke("oauth_begin", Request::args()).failure(), "missing argument expectedState");
  // Five characters are below the minimum of 16. Neither failed call takes the slot, so the next
  // begin succeeds.
  EXPECT_EQ(surface.invoke("oauth_begin", Request::args({{"expectedState", "short"}})).failure(), "bad state");
  const Json port = surface.invoke("oauth_begin", Request::args({{"expectedState", kState}})).toJson();
  ASSERT_TRUE(port.is_number_integer());
  const auto p = port.get<std::uint16_t>();
  roundTrip(p, codeRedirect(p, "json-code"));
  EXPECT_EQ(surface.invoke("oauth_wait", Request::args()).toJson(), "json-code");
  // There is a single port here, so the old listener has to be gone before the next oauth_begin.
  waitUntilClosed(p);
  surface.invoke("oauth_begin", Request::args({{"expectedState", kState}}));
  EXPECT_EQ(surface.invoke("oauth_cancel", Request::args()).toJson(), nullptr);
  // The cancellation came before this call and is still reported, like a code that arrives early.
  EXPECT_EQ(surface.invoke("oauth_wait", Request::args()).failure(), "cancelled");
}

// The one test on the real ports, through a whole host: skipped only when other programs
// hold all three.
TEST(OAuthReceiver, TheHostListensOnTheFixedPorts) {
  // Declared before the host, so the directory outlives the host that uses it.
  kn::testing::TempDir dir;
  HostConfig config = kn::testing::testHostConfig(dir.path());
  // Puts the default ports of HostConfig in place of those from the test configuration.
  config.oauthPorts = HostConfig{}.oauthPorts;
  Host host(config);
  const Answer begun = host.commands().invoke("oauth_begin", Request::args({{"expectedState", kState}}));
  // A busy answer is believed only after each fixed port has also refused to be taken here;
  // otherwise the test fails instead of quietly skipping.
  if (begun.failed() && begun.failure() == "ports busy") {
    for (std::uint16_t port : kOAuthPorts)
      EXPECT_THROW(TakenPort{port}, std::runtime_error) << port << " was free, yet the host found it busy";
    GTEST_SKIP() << "ports 47821-47823 are taken by other programs";
  }
  ASSERT_FALSE(begun.failed()) << begun.failure();
  const auto port = begun.toJson().get<std::uint16_t>();
  // Which of the three is chosen depends on what else runs on the machine.
  EXPECT_NE(std::find(std::begin(kOAuthPorts), std::end(kOAuthPorts), port), std::end(kOAuthPorts));
  const RawReply reply =
      roundTrip(port, redirectHead(port, "state=" + kState + "&code=real", "LOCALHOST:" + std::to_string(port)));
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
  EXPECT_EQ(host.commands().invoke("oauth_wait", Request::args()).toJson(), "real");
}

}  // namespace
}  // namespace kn::host

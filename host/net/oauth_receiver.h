#pragma once
// The OAuth loopback receiver: a tiny HTTP/1.1 server on 127.0.0.1 and ::1 that lives for
// one browser authorization and hands the redirect's code (or the provider's error) to
// oauth_wait. One session at a time; a listener thread polls the sockets and starts one
// short-lived thread per connection. The code never reaches a log or a failure text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kn::host {

class CommandSurface;

inline constexpr std::uint16_t kOAuthPorts[] = {47821, 47822, 47823};

struct OAuthReceiverOptions {
  // Tried in order; tests name free ones.
  std::vector<std::uint16_t> ports{std::begin(kOAuthPorts), std::end(kOAuthPorts)};
  std::chrono::milliseconds lifetime{300'000};
  std::size_t maxConnections = 16;
  // Per connection: the whole request head must arrive within this, and the answer
  // must be written within sendTimeout. These are socket time-outs on real time.
  std::chrono::milliseconds headDeadline{5'000};
  std::chrono::milliseconds sendTimeout{5'000};
  // The clock of the session lifetime; tests turn it by hand.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// Thread-safe. Destruction cancels a pending session and waits for every thread the
// receiver started (connections still reading are shut down).
class OAuthReceiver {
 public:
  explicit OAuthReceiver(OAuthReceiverOptions options = {});
  ~OAuthReceiver();
  OAuthReceiver(const OAuthReceiver&) = delete;
  OAuthReceiver& operator=(const OAuthReceiver&) = delete;

  // Starts a session and answers its port. Throws CommandError "bad state", "busy" (a
  // session is listening; a cancelled one is waited for up to about 1 s), "ports busy",
  // or a socket error text.
  std::uint16_t begin(const std::string& expectedState);
  // Blocks until the latest session ends; answers its code or throws CommandError with
  // "timeout", "cancelled" or the provider's sanitised error. Each session's result is
  // taken once: a result that arrived before the call is still answered, a second call
  // fails with "no authorization is pending".
  std::string wait();
  // Ends the pending session, if any; the listener notices within 25 ms.
  void cancel();

  // Kept alive by the receiver's threads as long as they run.
  struct State;

 private:
  const std::shared_ptr<State> state_;
};

// oauth_begin {expectedState} → port, oauth_wait → code, oauth_cancel → null.
void registerOAuthCommands(CommandSurface& surface, OAuthReceiver& receiver);

}  // namespace kn::host

/*
 * Catches an OAuth redirect on a loopback port and hands its outcome to a waiting caller. begin
 * binds a port and starts a listener thread, which accepts browser connections and gives each
 * admitted one its own thread to read, judge and answer. A usable verdict goes into the Session,
 * where the listener picks it up on its next round, closes the ports, frees the slot and sends the
 * result through a ResultChannel that wait blocks on. Timeout and cancellation end in the same
 * channel. Threads are detached and share State by shared_ptr, so the destructor counts them down
 * instead of joining.
 */
#include "host/net/oauth_receiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "host/lib/command_surface.h"
#include "host/net/oauth_redirect.h"

namespace kn::host {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kPollInterval = 25ms;
// Multiplied by kPollInterval, this bounds how long begin waits for a cancelled session to leave:
// 40 × 25 ms, about one second.
constexpr int kCancelledSessionWaits = 40;
constexpr std::size_t kReadChunk = 1024;

// Sole owner of a descriptor, with -1 meaning none. Declaring the moves removes copying, so two
// objects can't close the same number.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Socket() { reset(); }
  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

std::string errnoText(int error) { return std::strerror(error); }

// SO_REUSEADDR lets a new session take a port whose last connections still linger in
// TIME_WAIT; a live listener elsewhere still refuses it. On failure answers no socket and
// sets `error`.
Socket listenOn(int family, std::uint16_t port, int& error) {
  // SOCK_CLOEXEC keeps the port from being held open by a child process that outlives the session.
  Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) {
    error = errno;
    return {};
  }
  const int one = 1;
  ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc;
  if (family == AF_INET) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    ::setsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    rc = ::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0 || ::listen(s.fd(), SOMAXCONN) != 0) {
    // Read errno before returning: the destructor of s closes the socket on the way out and may
    // overwrite it.
    error = errno;
    return {};
  }
  return s;
}

struct BoundPort {
  std::uint16_t port = 0;
  std::vector<Socket> sockets;
};

// The first port where 127.0.0.1 binds and ::1 binds too or is missing altogether.
std::optional<BoundPort> bindFirstFreePort(const std::vector<std::uint16_t>& ports) {
  for (std::uint16_t port : ports) {
    int error = 0;
    Socket v4 = listenOn(AF_INET, port, error);
    if (!v4) continue;
    Socket v6 = listenOn(AF_INET6, port, error);
    // With ::1 held by someone else, a browser that resolves localhost to IPv6 would reach the
    // wrong program, so the port is skipped and v4 closes. Other IPv6 errors leave an IPv4-only
    // listener.
    if (!v6 && error == EADDRINUSE) continue;
    BoundPort bound{port, {}};
    bound.sockets.push_back(std::move(v4));
    if (v6) bound.sockets.push_back(std::move(v6));
    return bound;
  }
  return std::nullopt;
}

bool setNonBlocking(int fd, bool nonBlocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

// Splits milliseconds for timeval: 1500 ms becomes 1 s and 500000 µs. A zero timeval means no
// timeout at all, so callers must pass a positive value if they want a bound.
void setTimeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = timeout.count() / 1000;
  tv.tv_usec = (timeout.count() % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// The request head up to and including its empty line, or nothing when the stream ends,
// fails, runs past `deadline` or fills kOAuthHeadLimit bytes first.
std::optional<std::string> readHead(int fd, SteadyClock::time_point deadline) {
  std::string buffer;
  char chunk[kReadChunk];
  while (buffer.size() < kOAuthHeadLimit) {
    // Rounded up because 0.4 ms truncated to 0 would look expired too early. The remaining time is
    // recomputed before each recv, so a client that trickles bytes can't extend the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left <= 0ms) return std::nullopt;
    setTimeout(fd, SO_RCVTIMEO, left);
    const ssize_t n = ::recv(fd, chunk, std::min(kReadChunk, kOAuthHeadLimit - buffer.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    // The terminator may be split between reads, so the search backs up three bytes. With 10 bytes
    // ending in "\r\n\r", it starts at 7, and a following "\n" completes the match there; the head
    // is then cut to 11 bytes.
    const std::size_t searchFrom = buffer.size() < 3 ? 0 : buffer.size() - 3;
    buffer.append(chunk, std::size_t(n));
    if (const auto end = buffer.find("\r\n\r\n", searchFrom); end != std::string::npos) {
      buffer.resize(end + 4);
      return buffer;
    }
  }
  return std::nullopt;
}

// Best effort: a failure or timeout just drops the rest of the answer. The timeout applies to each
// send call, not to the whole answer.
void sendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
  setTimeout(fd, SO_SNDTIMEO, timeout);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that could end the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(std::size_t(n));
  }
}

// Bytes left unread would turn the close into a reset, which can destroy the answer
// before the browser has read it.
void discardPendingInput(int fd) {
  char chunk[kReadChunk];
  while (::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
  }
}

// Hands one result from the listener thread to one receiver. The result is kept until fetched, so
// receive may be called before or after send.
class ResultChannel {
 public:
  void send(OAuthResult result) {
    {
      std::lock_guard lock(mutex_);
      result_ = std::move(result);
    }
    arrived_.notify_all();
  }
  OAuthResult receive() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return result_.has_value(); });
    // Moves the value out, so a channel serves a single receive; wait ensures this by taking the
    // channel out of State.
    return std::move(*result_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<OAuthResult> result_;  // guarded by mutex_
};

// One authorization attempt, shared by its listener thread, its connection threads and the slot in
// State.
struct Session {
  std::uint64_t generation = 0;
  std::uint16_t port = 0;
  std::string expectedState;
  std::chrono::steady_clock::time_point deadline;  // on the receiver's clock
  std::vector<Socket> sockets;                     // only the listener thread touches them after begin
  std::atomic<bool> cancelled{false};
  std::atomic<std::size_t> connections{0};
  std::shared_ptr<ResultChannel> channel = std::make_shared<ResultChannel>();

  // Only the first delivered result counts.
  void deliver(OAuthResult result) {
    std::lock_guard lock(deliveredMutex);
    if (!delivered) delivered = std::move(result);
  }
  // Returns a copy and does not wait; the listener polls it once per round.
  std::optional<OAuthResult> firstDelivered() {
    std::lock_guard lock(deliveredMutex);
    return delivered;
  }

 private:
  std::mutex deliveredMutex;
  std::optional<OAuthResult> delivered;  // guarded by deliveredMutex
};

}  // namespace

// Everything the threads need, held by shared_ptr so that it outlives the receiver object while a
// detached thread is still returning.
struct OAuthReceiver::State {
  explicit State(OAuthReceiverOptions o) : options(std::move(o)) {}
  const OAuthReceiverOptions options;

  // The session slot: begin, cancel and a finishing listener take turns here.
  std::mutex slotMutex;
  std::shared_ptr<Session> session;                // guarded by slotMutex
  std::shared_ptr<ResultChannel> unclaimedResult;  // guarded by slotMutex
  std::uint64_t lastGeneration = 0;                // guarded by slotMutex

  // Every thread the receiver started, and the connections they are reading.
  std::mutex threadsMutex;
  std::condition_variable threadEnded;
  std::size_t liveThreads = 0;    // guarded by threadsMutex
  std::set<int> openConnections;  // guarded by threadsMutex

  // Called before the thread is created, so the destructor can't see a count of zero while one is
  // about to run. The listener thread passes no connection.
  void threadStarted(int connection = -1) {
    std::lock_guard lock(threadsMutex);
    ++liveThreads;
    if (connection >= 0) openConnections.insert(connection);
  }
  void threadFinished() {
    {
      std::lock_guard lock(threadsMutex);
      --liveThreads;
    }
    threadEnded.notify_all();
  }
  // Erasing and closing happen under one lock. Otherwise the destructor could shut down a
  // descriptor number that the system had already reused for something else.
  void closeConnection(Socket& connection) {
    std::lock_guard lock(threadsMutex);
    openConnections.erase(connection.fd());
    connection.reset();
  }
};

namespace {

using State = OAuthReceiver::State;

void handleConnection(const std::shared_ptr<State>& state, const std::shared_ptr<Session>& session, Socket connection) {
  const auto deadline = SteadyClock::now() + state->options.headDeadline;
  // Stays 400 when the head can't be read in full, so that client still gets an answer.
  int status = 400;
  // readHead relies on blocking recv bounded by SO_RCVTIMEO; on a non-blocking socket an empty
  // buffer would count as failure.
  if (setNonBlocking(connection.fd(), false)) {
    if (const auto head = readHead(connection.fd(), deadline)) {
      RedirectVerdict verdict = judgeRedirect(*head, session->port, session->expectedState);
      status = verdict.status;
      // A verdict without a result is merely answered, and the session goes on listening.
      if (verdict.result) session->deliver(std::move(*verdict.result));
    }
  }
  sendAll(connection.fd(), redirectAnswer(status), state->options.sendTimeout);
  discardPendingInput(connection.fd());
  ::shutdown(connection.fd(), SHUT_RDWR);
  state->closeConnection(connection);
  --session->connections;
}

void startConnection(const std::shared_ptr<State>& state, const std::shared_ptr<Session>& session, Socket connection) {
  // The listener thread alone raises this count, so checking and then incrementing can't overshoot
  // the limit.
  if (session->connections.load() >= state->options.maxConnections) return;  // closed without an answer
  ++session->connections;
  const int fd = connection.fd();
  state->threadStarted(fd);
  try {
    std::thread([state, session, connection = std::move(connection)]() mutable {
      handleConnection(state, session, std::move(connection));
      state->threadFinished();
    }).detach();
  } catch (const std::system_error&) {
    // The lambda, and with it the connection, is gone: closed without an answer.
    --session->connections;
    {
      std::lock_guard lock(state->threadsMutex);
      state->openConnections.erase(fd);
    }
    state->threadFinished();
  }
}

void acceptPending(const std::shared_ptr<State>& state, const std::shared_ptr<Session>& session) {
  for (const Socket& listener : session->sockets) {
    // Drains the whole backlog; this ends only because begin made the listeners non-blocking.
    while (true) {
      const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        startConnection(state, session, Socket(fd));
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // nothing pending (or out of descriptors until the next round)
    }
  }
}

// Wakes on a new connection or after 25 ms. Delivered results, cancellation and the deadline don't
// wake it, so they are noticed at the next round.
void waitForListeners(const Session& session) {
  std::vector<pollfd> fds;
  for (const Socket& s : session.sockets) fds.push_back({s.fd(), POLLIN, 0});
  ::poll(fds.data(), fds.size(), int(kPollInterval.count()));
}

void runListener(const std::shared_ptr<State>& state, const std::shared_ptr<Session>& session) {
  std::optional<OAuthResult> result;
  while (!session->cancelled.load()) {
    // Checked before deliveries: a result that is first seen after the deadline has passed still
    // ends as a timeout.
    if (state->options.now() >= session->deadline) {
      result = OAuthResult::failure("timeout");
      break;
    }
    if ((result = session->firstDelivered())) break;
    acceptPending(state, session);
    waitForListeners(*session);
  }
  if (!result) result = OAuthResult::failure("cancelled");
  // The order matters: ports close first so that the next begin can bind them, then the slot
  // empties, and the result goes out last. A caller returning from wait can therefore begin again
  // without meeting this session as "busy".
  session->sockets.clear();
  {
    std::lock_guard lock(state->slotMutex);
    // A newer session in the slot is not ours to remove.
    if (state->session && state->session->generation == session->generation) state->session.reset();
  }
  session->channel->send(std::move(*result));
}

}  // namespace

OAuthReceiver::OAuthReceiver(OAuthReceiverOptions options) : state_(std::make_shared<State>(std::move(options))) {}

OAuthReceiver::~OAuthReceiver() {
  cancel();
  std::unique_lock lock(state_->threadsMutex);
  // Shutdown wakes threads blocked in recv or send. It is repeated each round because the listener
  // may still accept a connection before it sees the cancellation.
  while (state_->liveThreads > 0) {
    for (int fd : state_->openConnections) ::shutdown(fd, SHUT_RDWR);
    state_->threadEnded.wait_for(lock, kPollInterval);
  }
}

std::uint16_t OAuthReceiver::begin(const std::string& expectedState) {
  if (!isValidOAuthState(expectedState)) throw CommandError("bad state");
  std::unique_lock lock(state_->slotMutex);
  // A cancelled session gets time to finish, with the lock released during the sleep because its
  // listener needs slotMutex to empty the slot. A session that isn't cancelled fails at once as
  // "busy".
  for (int i = 0; i < kCancelledSessionWaits && state_->session && state_->session->cancelled.load(); ++i) {
    lock.unlock();
    std::this_thread::sleep_for(kPollInterval);
    lock.lock();
  }
  if (state_->session) throw CommandError("busy");
  std::optional<BoundPort> bound = bindFirstFreePort(state_->options.ports);
  if (!bound) throw CommandError("ports busy");
  for (const Socket& s : bound->sockets)
    if (!setNonBlocking(s.fd(), true)) throw CommandError(errnoText(errno));

  auto session = std::make_shared<Session>();
  session->generation = ++state_->lastGeneration;
  session->port = bound->port;
  session->expectedState = expectedState;
  session->deadline = state_->options.now() + state_->options.lifetime;
  session->sockets = std::move(bound->sockets);
  state_->threadStarted();
  try {
    std::thread([state = state_, session] {
      runListener(state, session);
      state->threadFinished();
    }).detach();
  } catch (const std::system_error& e) {
    state_->threadFinished();
    throw CommandError(e.what());
  }
  // slotMutex is still held, so a listener that finishes immediately can't try to clear the slot
  // before it is filled.
  state_->session = session;
  // Replaces a result nobody collected. The channel is kept apart from the session, so wait still
  // works after the session has ended.
  state_->unclaimedResult = session->channel;
  return session->port;
}

std::string OAuthReceiver::wait() {
  std::shared_ptr<ResultChannel> channel;
  {
    std::lock_guard lock(state_->slotMutex);
    // Taking the channel out means a second wait for the same session throws instead of blocking.
    channel = std::exchange(state_->unclaimedResult, nullptr);
  }
  if (!channel) throw CommandError("no authorization is pending");
  // Blocks without slotMutex, so cancel and the finishing listener can still take it.
  OAuthResult result = channel->receive();
  if (!result.isCode) throw CommandError(result.text);
  return std::move(result.text);
}

// Only raises a flag; the listener then closes the ports and sends "cancelled" to wait. Without a
// session it does nothing.
void OAuthReceiver::cancel() {
  std::lock_guard lock(state_->slotMutex);
  if (state_->session) state_->session->cancelled = true;
}

// The handlers hold the receiver by reference, so it must outlive their use. oauth_wait blocks its
// calling thread until the session ends.
void registerOAuthCommands(CommandSurface& surface, OAuthReceiver& receiver) {
  surface.registerCommand(
      "oauth_begin", [&receiver](Request& r) { return Answer::json(receiver.begin(stringArg(r, "expectedState"))); });
  surface.registerCommand("oauth_wait", [&receiver](Request&) { return Answer::json(receiver.wait()); });
  surface.registerCommand("oauth_cancel", [&receiver](Request&) {
    receiver.cancel();
    return Answer::json();
  });
}

}  // namespace kn::host

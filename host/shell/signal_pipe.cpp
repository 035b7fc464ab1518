/*
 * Carries termination signals from a signal handler into the Qt event loop. onSignal writes the
 * signal's number as one byte to the pipe, the notifier wakes on the read end, and drain emits
 * exitRequested for each byte it reads.
 */
#include "host/shell/signal_pipe.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace kn::host {

namespace {

// Global because a signal handler is given no object to work with; -1 means there is no pipe to
// write to.
std::atomic<int> gWriteFd{-1};

extern "C" void onSignal(int number) {
  // write may change errno under the code that was interrupted.
  const int saved = errno;
  const int fd = gWriteFd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

SignalPipe::SignalPipe(QObject* parent) : QObject(parent) {
  int fds[2];
  // Non-blocking at both ends: a full pipe cannot stall the handler, and drain's loop ends once
  // the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  readFd_ = fds[0];
  gWriteFd.store(fds[1]);
  notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalPipe::drain);
  for (int number : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction action {
    }, old{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, &old);
    previous_.emplace_back(number, old);
  }
}

SignalPipe::~SignalPipe() {
  // The old handlers return before the write end closes, so signals arriving later do not reach
  // onSignal.
  for (const auto& [number, old] : previous_) ::sigaction(number, &old, nullptr);
  const int writeFd = gWriteFd.exchange(-1);
  if (writeFd >= 0) ::close(writeFd);
  ::close(readFd_);
}

void SignalPipe::drain() {
  unsigned char bytes[64];
  for (;;) {
    const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) Q_EMIT exitRequested(bytes[i]);
  }
}

}  // namespace kn::host

// kestrelnote-test-dropbox: the loopback Dropbox stand-in of the tests, run by hand to
// point a development build's Dropbox target and authorizer at.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "testing/dropbox_server/dropbox_server.h"

namespace {

int usage() {
  std::cerr << "usage: kestrelnote-test-dropbox --port N --data DIR [--content-port M] [--app-key KEY]\n"
               "  the content endpoints listen on M, or on N + 1 when M is not given and N is not 0\n";
  return 2;
}

// Checks `*text` separately because strtol reads an empty string as 0 with `*end` already at the
// terminator. A number too long for a long is clamped to LONG_MAX or LONG_MIN, which the range
// check rejects.
std::optional<int> portOf(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 0 || value > 65535) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> port;
  std::optional<int> contentPort;
  kn::testing::DropboxServerOptions options;
  // Arguments are read in pairs, so a last flag without a value ends the loop unseen. The even
  // argc catches it below: `--port 8080 --data` gives argc 4.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--port") {
      if (!(port = portOf(argv[i + 1]))) return usage();
    } else if (flag == "--content-port") {
      if (!(contentPort = portOf(argv[i + 1]))) return usage();
    } else if (flag == "--data") {
      options.dataDir = argv[i + 1];
    } else if (flag == "--app-key") {
      options.appKey = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (argc % 2 == 0 || !port || options.dataDir.empty() || options.appKey.empty()) return usage();
  // Port 0 keeps the content port at 0 instead of turning it into 1. With `--port 65535` the sum
  // is 65536, which the next line refuses.
  if (!contentPort) contentPort = *port == 0 ? 0 : *port + 1;
  if (*contentPort > 65535) return usage();
  options.apiPort = *port;
  options.contentPort = *contentPort;

  // Blocked before the server's threads start, so only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    std::filesystem::create_directories(options.dataDir);
    kn::testing::DropboxServer server(options);
    // Printed only once the server object exists, and flushed by std::endl, because sigwait blocks
    // right after and a reader on a pipe would otherwise see nothing.
    std::cout << "listening on " << server.apiUrl() << "\n"
              << "content on " << server.contentUrl() << "\n"
              << "authorize at " << server.authorizeUrl() << "\n"
              << "app key " << server.appKey() << std::endl;
    int signal = 0;
    // A blocked signal stays pending, so a Ctrl-C during startup makes this return at once instead
    // of being lost.
    sigwait(&stopSignals, &signal);
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "kestrelnote-test-dropbox: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

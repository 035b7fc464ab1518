// kestrelnote-test-server: the loopback cloud server of the tests, run by hand to point
// a development build at (KESTRELNOTE_API_URL=http://127.0.0.1:{port}).

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "testing/cloud_server/cloud_server.h"

namespace {

int usage() {
  std::cerr << "usage: kestrelnote-test-server --port N --data DIR\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = -1;
  std::filesystem::path data;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--port") {
      char* end = nullptr;
      const long value = std::strtol(argv[i + 1], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) return usage();
      port = static_cast<int>(value);
    } else if (flag == "--data") {
      data = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (argc % 2 == 0 || port < 0 || data.empty()) return usage();

  // Blocked before the server's threads start, so only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    std::filesystem::create_directories(data);
    kn::testing::CloudServerOptions options;
    options.dataDir = data;
    options.port = port;
    kn::testing::CloudServer server(options);
    std::cout << "listening on " << server.baseUrl() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "kestrelnote-test-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

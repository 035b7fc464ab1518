#include "testing/test_host.h"

#include <unistd.h>
#include <atomic>

#include "testing/test_browser.h"

namespace kn::testing {

host::HostConfig testHostConfig(const std::filesystem::path& root) {
  static std::atomic<int> counter{0};
  host::HostConfig cfg;
  cfg.dataDir = root / "data";
  cfg.service = "kn-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  cfg.secretBackend = host::SecretBackendChoice::File;
  cfg.secretFileDir = root / "config" / host::escapeServiceDirName(cfg.service);
  cfg.apiUrl = "http://127.0.0.1:9";
  // The window's daily update check must never leave this machine.
  cfg.updateUrl = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/desktop/latest.json";
  // Never the real receiver ports: the app or a parallel test may hold them.
  cfg.oauthPorts = {freeLoopbackPort()};
  cfg.preferredLanguages = {"en_US"};
  return cfg;
}

}  // namespace kn::testing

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

std::string errorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const AppError& e) {
    return e.what();
  }
  return "<no error>";
}

void FaultyInvoker::failCommand(const std::string& name, std::string message) {
  std::lock_guard lock(mutex_);
  failures_[name] = std::move(message);
}

void FaultyInvoker::heal(const std::string& name) {
  std::lock_guard lock(mutex_);
  failures_.erase(name);
}

host::Answer FaultyInvoker::invoke(std::string_view name, host::Request request) {
  {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(name);
    if (it != failures_.end()) return host::Answer::fail(it->second);
  }
  return inner_.invoke(name, std::move(request));
}

host::Subscription FaultyInvoker::subscribe(std::string_view event, host::EventHandler handler) {
  return inner_.subscribe(event, std::move(handler));
}

}  // namespace kn::testing

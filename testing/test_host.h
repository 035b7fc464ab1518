#pragma once
// A real host over a temporary data directory with the file secret store, plus a
// bridge over it: what core and sync tests run against.

#include <memory>
#include <set>
#include <string>

#include "bridge/host_bridge.h"
#include "host/lib/host.h"
#include "testing/temp_dir.h"

namespace kn::testing {

host::HostConfig testHostConfig(const std::filesystem::path& root);

// Wraps an invoker and fails chosen commands with a chosen text, to reproduce disk,
// keyring or network failures.
class FaultyInvoker final : public host::CommandInvoker {
 public:
  explicit FaultyInvoker(host::CommandInvoker& inner) : inner_(inner) {}
  void failCommand(const std::string& name, std::string message);
  void heal(const std::string& name);
  host::Answer invoke(std::string_view name, host::Request request) override;
  host::Subscription subscribe(std::string_view event, host::EventHandler handler) override;

 private:
  host::CommandInvoker& inner_;
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> failures_;
};

// The AppError text `f` raises, or "<no error>".
std::string errorText(const std::function<void()>& f);

struct TestHost {
  TempDir dir;
  host::Host host{testHostConfig(dir.path())};
  FaultyInvoker faults{host.commands()};
  bridge::HostBridge bridge{faults, nullptr, host.config().dataDir.string()};

  // Boots the database; throws AppError on failure.
  bridge::BootInfo boot() { return bridge.boot(); }
};

}  // namespace kn::testing

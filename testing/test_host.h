#pragma once
// A real host over a temporary data directory with the file secret store, plus a
// bridge over it: what core and sync tests run against.

#include <filesystem>

#include "bridge/host_bridge.h"
#include "host/lib/host.h"
#include "testing/scripted_invoker.h"
#include "testing/temp_dir.h"

namespace kn::testing {

host::HostConfig testHostConfig(const std::filesystem::path& root);

struct TestHost {
  TempDir dir;
  host::Host host{testHostConfig(dir.path())};
  ScriptedInvoker faults{host.commands()};
  bridge::HostBridge bridge{faults, nullptr, host.config().dataDir.string()};

  // Boots the database; throws AppError on failure.
  bridge::BootInfo boot() { return bridge.boot(); }
};

}  // namespace kn::testing

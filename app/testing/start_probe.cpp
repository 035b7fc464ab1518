// kestrelnote-start-probe: the app's start-up without a window, as a process of its own
// beside kestrelnote-cli. It reads the environment like the app, composes the services
// with the app's vault lock, creates the notes it is asked for and quits, printing one
// line per step on stdout: "waiting" while another process holds the vault lock,
// "started", "saved ID" for each note, "failed MESSAGE" when start-up failed. After the
// last note it keeps the vault open, as a running app does, until its standard input ends.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bridge/host_bridge.h"
#include "host/lib/host.h"
#include "host/lib/host_config.h"
#include "host/lib/vault_lock.h"
#include "ui/shell/app_services.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrelnote-start-probe COUNT TITLE-PREFIX\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const std::string prefix = argv[2];
  try {
    kn::host::Host host(kn::host::configFromEnvironment(kn::host::processEnvironment()));
    kn::bridge::HostBridge bridge(host.commands());
    const std::filesystem::path dataDir = host.config().dataDir;
    auto services = kn::ui::bootServices(
        bridge, {.attempt = [dataDir]() -> std::shared_ptr<void> { return kn::host::VaultLock::tryAcquire(dataDir); },
                 .onWaiting = [] { say("waiting"); },
                 .stop = {}});
    say("started");
    for (int i = 1; i <= count; ++i) {
      const kn::core::Item note = services->repo->createNote(
          {.title = prefix + " " + std::to_string(i), .body = "typed in the app, note " + std::to_string(i)});
      say("saved " + note.id);
    }
    while (std::fgetc(stdin) != EOF) {
    }
  } catch (const std::exception& e) {
    say(std::string("failed ") + e.what());
    return 1;
  }
  return 0;
}

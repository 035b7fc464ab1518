#pragma once
// A booted vault over a real host in a temporary directory, with the window pieces the
// shell tests need, and a way to wait for asynchronous steps.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "i18n/texts.h"
#include "testing/test_host.h"
#include "ui/dialogs/modal_stack.h"
#include "ui/editor/spell_checker.h"
#include "ui/shell/app_context.h"
#include "ui/shell/app_root.h"
#include "ui/shell/app_services.h"
#include "ui/shell/work_pool.h"
#include "ui/theme/theme.h"

namespace kn::ui::testing {

// Processes events until `done` holds; false when it still does not after `limitMs`
// (a guard against hanging, not a measurement).
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Records every command; the window commands a real shell would end the process with
// are only recorded.
inline void answerWindowCommands(kn::testing::ScriptedInvoker& recorder) {
  for (const char* command : {"quit_now", "quit_cancel", "hide_window", "set_menu_language", "open_help"})
    recorder.answer(command, host::Answer::json(nullptr));
}

// The services booted over a real host, an application context and a window root.
struct BootedShell {
  kn::testing::TestHost host;
  kn::testing::ScriptedInvoker recorder{host.faults};
  bridge::HostBridge bridge{recorder, nullptr, host.host.config().dataDir.string()};
  std::unique_ptr<AppServices> services = bootServices(bridge);
  i18n::Texts texts;
  Theme theme;
  QWidget root;
  ModalStack modals{&root, theme, texts};
  AppContext app{*services, texts, theme, UiPrefs{}};

  BootedShell() {
    answerWindowCommands(recorder);
    theme.setPreference(ThemePref::Light);
    // Loading the system's dictionaries costs every test a quarter of a second.
    app.setSpellCheckerLoader([]() -> std::unique_ptr<SpellChecker> { return nullptr; });
    root.resize(1200, 800);
  }
  // Queries the views started may still run against the services.
  ~BootedShell() {
    workPool()->waitForDone();
    app.waitForWrites();
  }
};

// The window's root over a real host whose configuration a test may change first,
// shown and started; commands can be failed (`faults`) and are recorded (`recorder`).
struct RootOverHost {
  explicit RootOverHost(const std::function<void(host::HostConfig&)>& configure = {})
      : config(configured(dir.path(), configure)), host(config) {
    answerWindowCommands(recorder);
  }
  ~RootOverHost() {
    root.reset();
    workPool()->waitForDone();
  }
  // Until the vault is open (or failed to open).
  void start() {
    // Named as the app names it, for the texts that say where the keys are.
    RootOptions options{.secretStorePlace = [this] {
      const host::SecretStoreLocation where = host.secrets().location();
      return SecretStorePlace{where.collectionLabel, where.path};
    }};
    root = std::make_unique<AppRoot>(bridge, options);
    root->resize(1100, 760);
    root->show();
    QApplication::setActiveWindow(root.get());
    root->start();
    ASSERT_TRUE(waitUntil([&] { return root->state() != AppRoot::State::Loading; }));
  }

  static host::HostConfig configured(const std::filesystem::path& root,
                                     const std::function<void(host::HostConfig&)>& configure) {
    host::HostConfig config = kn::testing::testHostConfig(root);
    if (configure) configure(config);
    return config;
  }

  kn::testing::TempDir dir;
  host::HostConfig config;
  host::Host host;
  kn::testing::ScriptedInvoker faults{host.commands()};
  kn::testing::ScriptedInvoker recorder{faults};
  bridge::HostBridge bridge{recorder, nullptr, host.config().dataDir.string()};
  std::unique_ptr<AppRoot> root;
};

}  // namespace kn::ui::testing

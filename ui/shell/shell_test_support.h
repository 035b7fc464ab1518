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
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "i18n/texts.h"
#include "testing/test_host.h"
#include "ui/dialogs/modal_stack.h"
#include "ui/editor/spell_checker.h"
#include "ui/shell/app_context.h"
#include "ui/shell/app_services.h"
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

// Passes every command to the host, except the window commands a real shell would end
// the process with: those are only recorded.
class RecordingInvoker final : public host::CommandInvoker {
 public:
  explicit RecordingInvoker(host::CommandInvoker& inner) : inner_(inner) {}

  host::Answer invoke(std::string_view name, host::Request request) override {
    {
      std::lock_guard lock(mutex_);
      calls_.emplace_back(name);
    }
    static const std::set<std::string, std::less<>> kWindowCommands = {"quit_now", "quit_cancel", "hide_window",
                                                                       "set_menu_language", "open_help"};
    if (kWindowCommands.count(name)) return host::Answer::json(nullptr);
    return inner_.invoke(name, std::move(request));
  }
  host::Subscription subscribe(std::string_view event, host::EventHandler handler) override {
    return inner_.subscribe(event, std::move(handler));
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int count(std::string_view name) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), name));
  }

 private:
  host::CommandInvoker& inner_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The services booted over a real host, an application context and a window root.
struct BootedShell {
  kn::testing::TestHost host;
  RecordingInvoker recorder{host.faults};
  bridge::HostBridge bridge{recorder, nullptr, host.host.config().dataDir.string()};
  std::unique_ptr<AppServices> services = bootServices(bridge);
  i18n::Texts texts;
  Theme theme;
  QWidget root;
  ModalStack modals{&root, theme, texts};
  AppContext app{*services, texts, theme, UiPrefs{}};

  BootedShell() {
    theme.setPreference(ThemePref::Light);
    // Loading the system's dictionaries costs every test a quarter of a second.
    app.setSpellCheckerLoader([]() -> std::unique_ptr<SpellChecker> { return nullptr; });
    root.resize(1200, 800);
  }
  // Queries the views started may still run against the services.
  ~BootedShell() {
    QThreadPool::globalInstance()->waitForDone();
    app.waitForWrites();
  }
};

}  // namespace kn::ui::testing

#pragma once
// Joins the host and its window: the commands that need the GUI (file dialogs, menu
// language, links, the quit answers), the menu bar, drag and drop, and every road into
// the quit handshake (window close, SIGTERM/SIGHUP/SIGINT, the session manager's save
// request). Build on the GUI thread after the window; the host and the window must
// outlive it.

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/lib/host.h"
#include "host/shell/qt_file_dialogs.h"
#include "host/shell/quit_flow.h"

namespace kn::host {

class MainWindow;
class SignalPipe;

// The build's product site origin and support address.
std::string builtInSiteOrigin();
std::string builtInSupportEmail();

struct ShellOptions {
  std::string siteOrigin = builtInSiteOrigin();
  std::string supportEmail = builtInSupportEmail();
  // The menu's first language ("ru" or anything else for English).
  std::string menuLanguage = "en";
  // Ends the process; tests record the call instead.
  QuitFlow::Exit exit = exitProcessNow;
  std::chrono::milliseconds quitWatchdog{4000};
  // Whether to take SIGTERM, SIGHUP and SIGINT (one shell per process may).
  bool handleSignals = true;
};

class HostShell : public QObject {
  Q_OBJECT

 public:
  HostShell(Host& host, MainWindow& window, ShellOptions options);
  ~HostShell() override;

  QuitFlow& quitFlow() { return quit_; }

 private:
  void registerCommands();
  void installMenu(const std::string& lang);

  Host& host_;
  MainWindow& window_;
  const ShellOptions options_;
  QtFileDialogs dialogs_;
  QuitFlow quit_;
  // After quit_: destroyed first, so no watchdog fires into a destroyed flow.
  ThreadWatchdogs watchdogs_;
  std::unique_ptr<SignalPipe> signals_;
  // Set by set_drop_target; read on the GUI thread when files are dropped.
  std::atomic<bool> dropsForImport_{false};
};

}  // namespace kn::host

#include "host/shell/host_shell.h"

#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QSessionManager>

#include "host/shell/app_menu.h"
#include "host/shell/gui_thread.h"
#include "host/shell/links.h"
#include "host/shell/main_window.h"
#include "host/shell/signal_pipe.h"

namespace kn::host {

namespace {
const char* const kShellCommands[] = {"pick_files",  "pick_import",    "save_file",         "quit_now",
                                      "hide_window", "quit_cancel",    "set_menu_language", "open_external",
                                      "open_help",   "set_drop_target"};
}  // namespace

std::string builtInSiteOrigin() { return KN_SITE_ORIGIN; }
std::string builtInSupportEmail() { return KN_SUPPORT_EMAIL; }

HostShell::HostShell(Host& host, MainWindow& window, ShellOptions options)
    : host_(host),
      window_(window),
      options_(std::move(options)),
      dialogs_(&window),
      quit_(host.state(), host.commands(), options_.exit,
            [this](std::function<void()> fire) { watchdogs_.start(std::move(fire)); }),
      watchdogs_(options_.quitWatchdog) {
  registerCommands();
  installMenu(options_.menuLanguage);

  CommandSurface& events = host_.commands();
  connect(&window_, &MainWindow::closeRequested, this, [this] { quit_.requestExit(); });
  connect(&window_, &MainWindow::dragStateChanged, this,
          [&events](bool inside) { events.publish("drag-state", inside); });
  connect(&window_, &MainWindow::filesDropped, this, [this, &events](const QStringList& files) {
    std::vector<std::filesystem::path> paths;
    for (const QString& f : files) paths.push_back(QFile::encodeName(f).toStdString());
    if (dropsForImport_.load()) {
      events.publish("import-files-dropped", entriesJson(host_.state().imports.add(paths)));
    } else {
      events.publish("files-dropped", entriesJson(host_.state().attachments.add(paths)));
    }
  });
  // Logging out: the page saves before the session ends; the logout itself goes on.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { quit_.requestExit(); });
  if (options_.handleSignals) {
    signals_ = std::make_unique<SignalPipe>();
    connect(signals_.get(), &SignalPipe::exitRequested, this, [this] { quit_.requestExit(); });
  }
}

// The host may outlive the shell: its commands then fail instead of reaching freed objects.
HostShell::~HostShell() {
  for (const char* name : kShellCommands)
    host_.commands().registerCommand(name, [](Request&) -> Answer { throw CommandError("the window is closed"); });
}

void HostShell::installMenu(const std::string& lang) {
  CommandSurface& events = host_.commands();
  window_.setMenuBar(buildMenuBar(lang, [&events](const std::string& id) { events.publish("menu", id); }));
}

void HostShell::registerCommands() {
  CommandSurface& surface = host_.commands();
  registerFileDialogCommands(surface, host_.state().attachments, host_.state().imports, dialogs_);
  quit_.registerCommands(surface);
  surface.registerCommand("set_menu_language", [this](Request& r) {
    const std::string lang = stringArg(r, "lang");
    onGuiThread(&window_, [&] { installMenu(lang); });
    return Answer::json();
  });
  // While the page shows its import dialog, drops are imports and may be large.
  surface.registerCommand("set_drop_target", [this](Request& r) {
    const std::string target = stringArg(r, "target");
    if (target != "attachments" && target != "imports") throw CommandError("unknown drop target");
    dropsForImport_.store(target == "imports");
    return Answer::json();
  });
  surface.registerCommand("open_external", [this](Request& r) {
    const QUrl url = externalUrl(stringArg(r, "url"));
    onGuiThread(&window_, [&] { openWithDesktop(url); });
    return Answer::json();
  });
  surface.registerCommand("open_help", [this](Request& r) {
    const std::string kind = stringArg(r, "kind");
    const std::string lang = stringArg(r, "lang");
    const auto target = helpTarget(kind, lang, options_.siteOrigin, options_.supportEmail);
    if (!target) throw CommandError("unknown help link");
    const QUrl url(QString::fromStdString(*target));
    onGuiThread(&window_, [&] { openWithDesktop(url); });
    return Answer::json();
  });
}

}  // namespace kn::host

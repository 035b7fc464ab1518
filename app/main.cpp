// The kestrelnote executable: reads the environment once, hands a second launch over to
// the running instance, then builds the host, the bridge and the window.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

// Before any Qt header: Qt's `emit` macro would rewrite CommandSurface::emit.
#include "bridge/host_bridge.h"
#include "host/lib/host.h"
#include "host/lib/host_config.h"

#include <QApplication>
#include <QFuture>
#include <QLabel>
#include <QtConcurrent/QtConcurrentRun>

#include "host/shell/host_shell.h"
#include "host/shell/main_window.h"
#include "host/shell/single_instance.h"

namespace {

int failToBuild(const std::exception& e) {
  std::fprintf(stderr, "failed to build Kestrelnote: %s\n", e.what());
  return 1;
}

std::string envValue(const kn::host::Environment& env, const char* name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

std::filesystem::path tempBase(const kn::host::Environment& env) {
  std::string tmp = envValue(env, "TMPDIR");
  return !tmp.empty() && tmp.front() == '/' ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

// Stands in for the start-up screens until they exist: opens the vault off the GUI
// thread and shows the outcome. The returned future is the boot itself, which the
// caller waits for before the bridge goes away.
QFuture<QString> showBootPlaceholder(kn::host::MainWindow& window, kn::bridge::HostBridge& bridge) {
  auto* label = new QLabel(QStringLiteral("Opening the vault…"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  window.setCentralWidget(label);
  QFuture<QString> boot = QtConcurrent::run([bridge = &bridge] {
    try {
      const kn::bridge::BootInfo info = bridge->boot();
      return QStringLiteral("Kestrelnote\n%1 (SQLCipher %2)")
          .arg(info.created ? QStringLiteral("New vault created") : QStringLiteral("Vault opened"),
               QString::fromStdString(info.cipherVersion));
    } catch (const std::exception& e) {
      return QStringLiteral("Kestrelnote\nThe vault could not be opened: %1").arg(QString::fromStdString(e.what()));
    }
  });
  boot.then(label, [label](const QString& text) { label->setText(text); });
  return boot;
}

}  // namespace

int main(int argc, char** argv) {
  const kn::host::Environment env = kn::host::processEnvironment();
  kn::host::HostConfig config;
  try {
    config = kn::host::configFromEnvironment(env);
  } catch (const std::exception& e) {
    return failToBuild(e);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrelnote"));
  QApplication::setApplicationVersion(QStringLiteral("0.2.0"));
  QGuiApplication::setDesktopFileName(QStringLiteral("com.kestrelnote.desktop"));

  std::unique_ptr<kn::host::SingleInstance> instance;
  try {
    const auto runtimeDir = kn::host::instanceRuntimeDir(envValue(env, "XDG_RUNTIME_DIR"), tempBase(env));
    instance = std::make_unique<kn::host::SingleInstance>(
        kn::host::instanceSocketPath(runtimeDir, config.service, config.dataDir));
  } catch (const std::exception& e) {
    return failToBuild(e);
  }
  if (instance->role() == kn::host::SingleInstance::Role::HandedOver) return 0;

  std::unique_ptr<kn::host::Host> host;
  try {
    host = std::make_unique<kn::host::Host>(config);
  } catch (const std::exception& e) {
    return failToBuild(e);
  }
  kn::bridge::HostBridge bridge(host->commands());

  kn::host::MainWindow window(QGuiApplication::primaryScreen());
  QObject::connect(instance.get(), &kn::host::SingleInstance::activateRequested, &window,
                   &kn::host::MainWindow::bringToFront);
  // The menu, dialogs, links and every road into the quit handshake.
  std::unique_ptr<kn::host::HostShell> shell;
  try {
    kn::host::ShellOptions shellOptions;
    shellOptions.menuLanguage = kn::host::detectLanguage(config.preferredLanguages);
    shell = std::make_unique<kn::host::HostShell>(*host, window, shellOptions);
  } catch (const std::exception& e) {
    return failToBuild(e);
  }
  QFuture<QString> boot = showBootPlaceholder(window, bridge);
  window.show();

  const int status = QApplication::exec();
  boot.waitForFinished();
  return status;
}

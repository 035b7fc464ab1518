// The kestrelnote executable: reads the environment once, hands a second launch over to
// the running instance, then builds the host, the bridge and the window.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Before any Qt header: Qt's `emit` macro would rewrite CommandSurface::emit.
#include "bridge/host_bridge.h"
#include "host/files/opened_files.h"
#include "host/lib/host.h"
#include "host/lib/host_config.h"
#include "host/lib/process_clock.h"
#include "host/lib/vault_lock.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "host/secrets/file_secret_store.h"
#include "host/shell/host_shell.h"
#include "host/shell/main_window.h"
#include "host/shell/single_instance.h"
#include "host/shell/web_rendering.h"
#include "i18n/texts.h"
#include "ui/preview/preview_scheme.h"
#include "ui/shell/app_root.h"
#include "ui/shell/opened_files_notice.h"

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

// Puts the UI into the window and starts composing the services. With
// --print-startup-time the milliseconds from the process's start until the main window
// first painted are printed and the program ends.
void startUi(kn::host::MainWindow& window, kn::bridge::HostBridge& bridge, kn::host::Host& host,
             bool printStartupTime) {
  const bool russian = kn::host::detectLanguage(host.config().preferredLanguages) == "ru";
  const bool fileStore = dynamic_cast<kn::host::FileSecretStore*>(&host.secrets()) != nullptr;
  // Held while the app may write; kestrelnote-cli holds it while it writes.
  auto lockVault = [dataDir = host.config().dataDir]() -> std::shared_ptr<void> {
    return kn::host::VaultLock::tryAcquire(dataDir);
  };
  auto* root =
      new kn::ui::AppRoot(bridge, {.initialLanguage = russian ? kn::i18n::Language::Ru : kn::i18n::Language::En,
                                   .keyStorage = fileStore ? kn::i18n::KeyStorage::File : kn::i18n::KeyStorage::Keyring,
                                   .secretStorePlace =
                                       [&secrets = host.secrets()] {
                                         const kn::host::SecretStoreLocation where = secrets.location();
                                         return kn::ui::SecretStorePlace{where.collectionLabel, where.path};
                                       },
                                   .lockVault = lockVault});
  window.setCentralWidget(root);
  if (printStartupTime) {
    auto report = [](int status) {
      std::printf("%.1f\n", kn::host::millisSinceProcessStart());
      std::fflush(stdout);
      QCoreApplication::exit(status);
    };
    QObject::connect(root, &kn::ui::AppRoot::mainViewPainted, root, [report] { report(0); });
    QObject::connect(root, &kn::ui::AppRoot::stateChanged, root, [report](kn::ui::AppRoot::State state) {
      if (state == kn::ui::AppRoot::State::Error) report(1);
    });
  }
  root->start();
}

// The installed theme's icon, or the compiled-in one when run from a build tree. Looking
// it up reads the icon theme's indexes (about 4 ms under X), so it waits until the root
// has shown what it opened with: the event loop paints that before a zero timer fires.
void setIconAfterStart(kn::ui::AppRoot& root) {
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection =
      QObject::connect(&root, &kn::ui::AppRoot::stateChanged, &root, [connection](kn::ui::AppRoot::State state) {
        if (state == kn::ui::AppRoot::State::Loading) return;
        QObject::disconnect(*connection);
        QTimer::singleShot(0, qApp, [] {
          QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.kestrelnote.desktop"),
                                                       QIcon(QStringLiteral(":/kn/com.kestrelnote.desktop.svg"))));
        });
      });
}

// --help and --version print and end before any window or display is needed; answers
// whether one of them did.
bool answeredCommandLine(int argc, char** argv, const kn::host::Environment& env) {
  const kn::i18n::Language language =
      kn::i18n::languageFromCode(kn::host::detectLanguage(kn::host::preferredLanguagesFromEnvironment(env)))
          .value_or(kn::i18n::Language::En);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kn::i18n::tr(language, "app.usage").c_str(), stdout);
      return true;
    }
    if (arg == "--version") {
      std::printf("%s\n", kn::i18n::tr(language, "app.version", {{"version", KN_VERSION}}).c_str());
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const kn::host::Environment env = kn::host::processEnvironment();
  if (answeredCommandLine(argc, argv, env)) return 0;
  kn::ui::registerPreviewScheme();  // before QApplication
  kn::host::chooseWebRendering();   // before QApplication
  kn::host::HostConfig config;
  try {
    config = kn::host::configFromEnvironment(env);
  } catch (const std::exception& e) {
    return failToBuild(e);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrelnote"));
  QApplication::setApplicationVersion(QStringLiteral(KN_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("com.kestrelnote.desktop"));

  // Read after QApplication took its own options out of argv. Untrusted like any path:
  // the hand-over and the import registry each check them where they take them.
  std::error_code noWorkingDir;
  const std::vector<std::filesystem::path> launchFiles = kn::host::launchFileArguments(
      std::vector<std::string>(argv + 1, argv + argc), std::filesystem::current_path(noWorkingDir));

  std::unique_ptr<kn::host::SingleInstance> instance;
  try {
    const auto runtimeDir = kn::host::instanceRuntimeDir(envValue(env, "XDG_RUNTIME_DIR"), tempBase(env));
    instance = std::make_unique<kn::host::SingleInstance>(
        kn::host::instanceSocketPath(runtimeDir, config.service, config.dataDir), launchFiles);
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
  kn::bridge::HostBridge bridge(host->commands(), nullptr, host->config().dataDir.string());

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
  const bool printStartupTime = argc > 1 && std::string_view(argv[1]) == "--print-startup-time";
  startUi(window, bridge, *host, printStartupTime);
  setIconAfterStart(*qobject_cast<kn::ui::AppRoot*>(window.centralWidget()));
  // Files of this launch and of later ones go into the import registry and on to the
  // import dialog.
  auto* notice = new kn::ui::OpenedFilesNotice(*qobject_cast<kn::ui::AppRoot*>(window.centralWidget()));
  auto openFiles = [&host = *host, notice](const std::vector<std::filesystem::path>& files) {
    std::vector<kn::ui::OpenedFile> named;
    for (kn::host::OpenedFile& file : kn::host::registerOpenedFiles(host.state().imports, files))
      named.push_back({file.entry.token, file.entry.name, file.kind, file.importCommand, file.entry.size});
    notice->add(std::move(named));
  };
  openFiles(launchFiles);
  QObject::connect(instance.get(), &kn::host::SingleInstance::filesOpenRequested, notice, openFiles);
  window.show();

  const int status = QApplication::exec();
  delete window.takeCentralWidget();  // the UI goes before the bridge and the host
  return status;
}

#include "host/shell/host_shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>

#include "host/shell/main_window.h"
#include "testing/test_host.h"

// Receives the links the shell hands to the desktop.
class LinkCatcher : public QObject {
  Q_OBJECT

 public:
  std::vector<std::string> urls;

 public Q_SLOTS:
  void open(const QUrl& url) { urls.push_back(url.toString(QUrl::FullyEncoded).toStdString()); }
};

namespace kn::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HostShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* event : {"quit-requested", "drag-state", "files-dropped", "import-files-dropped", "menu"})
      subscriptions_.push_back(host_.host.commands().subscribe(
          event, [this, event](const Json& payload) { events_.emplace_back(event, payload); }));
    window_.setCentralWidget(new QLineEdit);
  }
  void start(ShellOptions options = {}) {
    options.siteOrigin = "https://site.test/";
    options.supportEmail = "help@site.test";
    options.exit = [this] { exits_.fetch_add(1); };
    shell_ = std::make_unique<HostShell>(host_.host, window_, options);
  }
  ShellOptions quiet() {
    ShellOptions o;
    o.handleSignals = false;
    return o;
  }
  Answer invoke(std::string_view name, Request request = Request::args()) {
    return host_.host.commands().invoke(name, std::move(request));
  }
  // Invokes from a worker while this (GUI) thread keeps its event loop running.
  Answer invokeFromWorker(std::string name, Request request = Request::args()) {
    auto future = std::async(std::launch::async, [this, name, request = std::move(request)]() mutable {
      return host_.host.commands().invoke(name, std::move(request));
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.wait_for(0s) == std::future_status::ready; }, 20000));
    return future.get();
  }
  // Answers the next file dialog the way a user would: chooses `path` (or cancels).
  void answerDialog(std::optional<QString> path, std::function<void(QFileDialog&)> inspect = {}) {
    auto* timer = new QTimer(&window_);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, path, inspect] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      timer->deleteLater();
      if (inspect) inspect(*dialog);
      if (!path) return dialog->reject();
      dialog->selectFile(*path);
      static_cast<QDialog*>(dialog)->accept();
    });
    timer->start();
  }
  fs::path file(const std::string& name, const std::string& content) {
    const fs::path p = host_.dir.path() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static QMimeData* filesMime(const std::vector<fs::path>& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
    mime->setUrls(urls);
    return mime;
  }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& e : events_) names.push_back(e.first);
    return names;
  }

  kn::testing::TestHost host_;
  MainWindow window_{nullptr};
  std::atomic<int> exits_{0};
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<Subscription> subscriptions_;
  std::unique_ptr<HostShell> shell_;
};

TEST_F(HostShellTest, ClosingTheWindowAsksThePageAndStaysOpen) {
  start(quiet());
  window_.show();
  EXPECT_FALSE(window_.close());
  EXPECT_TRUE(window_.isVisible());
  EXPECT_EQ(eventNames(), std::vector<std::string>{"quit-requested"});
  EXPECT_EQ(host_.host.state().quitGeneration.load(), 1u);
  ASSERT_FALSE(invoke("quit_cancel").failed());
  EXPECT_EQ(host_.host.state().quitGeneration.load(), 2u);
  ASSERT_FALSE(invokeFromWorker("quit_now").failed());
  EXPECT_EQ(exits_.load(), 1);
  EXPECT_TRUE(host_.host.state().quitConfirmed.load());
}

TEST_F(HostShellTest, AnUnansweredCloseEndsThroughTheWatchdog) {
  ShellOptions options = quiet();
  options.quitWatchdog = 10ms;
  start(options);
  window_.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return exits_.load() == 1; }, 10000));
  EXPECT_TRUE(host_.host.state().quitConfirmed.load());
}

TEST_F(HostShellTest, TerminationSignalsTakeTheSameRoad) {
  start();  // with the signal pipe
  for (int number : {SIGTERM, SIGHUP, SIGINT}) ::raise(number);
  EXPECT_TRUE(QTest::qWaitFor([&] { return events_.size() == 3; }, 10000));
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"quit-requested", "quit-requested", "quit-requested"}));
  EXPECT_EQ(exits_.load(), 0);
  host_.host.state().quitConfirmed = true;
  ::raise(SIGTERM);
  EXPECT_TRUE(QTest::qWaitFor([&] { return exits_.load() == 1; }, 10000));
}

TEST_F(HostShellTest, MenuFollowsTheLanguageAndReportsChoices) {
  ShellOptions options = quiet();
  options.menuLanguage = "ru";
  start(options);
  auto titles = [&] {
    std::vector<std::string> out;
    // Without the underlined letters' marks, which the menu's own test checks.
    for (QAction* a : window_.menuBar()->actions()) out.push_back(QString(a->text()).remove(u'&').toStdString());
    return out;
  };
  EXPECT_EQ(titles(), (std::vector<std::string>{"Файл", "Правка", "Вид", "Справка"}));
  ASSERT_FALSE(invokeFromWorker("set_menu_language", Request::args({{"lang", "RU"}})).failed());
  EXPECT_EQ(titles(), (std::vector<std::string>{"File", "Edit", "View", "Help"}));
  ASSERT_FALSE(invoke("set_menu_language", Request::args({{"lang", "ru"}})).failed());  // inline on this thread
  EXPECT_EQ(titles().front(), "Файл");

  window_.menuBar()->findChild<QAction*>(QStringLiteral("lock-now"))->trigger();
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], (std::pair<std::string, Json>{"menu", "lock-now"}));
}

TEST_F(HostShellTest, LinksOpenOnlyForAllowedSchemes) {
  start(quiet());
  LinkCatcher catcher;
  for (const char* scheme : {"http", "https", "mailto"})
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");

  auto openExternal = [&](const char* url) { return invokeFromWorker("open_external", Request::args({{"url", url}})); };
  EXPECT_FALSE(openExternal("https://example.org/a b").failed());
  EXPECT_FALSE(openExternal("mailto:someone@example.org").failed());
  EXPECT_EQ(openExternal("file:///etc/passwd").failure(), "scheme is not allowed");
  EXPECT_EQ(openExternal("javascript:alert(1)").failure(), "scheme is not allowed");
  EXPECT_EQ(openExternal("example.org").failure(), "scheme is not allowed");
  // The parser's own message.
  EXPECT_EQ(openExternal("http://[::1").failure(),
            "Expected ']' to match '[' in hostname; source was \"http://[::1\"; scheme = \"http\", host = \"\"");

  auto openHelp = [&](const char* kind, const char* lang) {
    return invoke("open_help", Request::args({{"kind", kind}, {"lang", lang}}));
  };
  EXPECT_FALSE(openHelp("privacy", "ru").failed());
  EXPECT_FALSE(openHelp("privacy", "en").failed());
  EXPECT_FALSE(openHelp("site", "en").failed());
  EXPECT_FALSE(openHelp("site", "EN").failed());
  EXPECT_FALSE(openHelp("support", "en").failed());
  EXPECT_EQ(openHelp("faq", "en").failure(), "unknown help link");
  EXPECT_EQ(catcher.urls,
            (std::vector<std::string>{"https://example.org/a%20b", "mailto:someone@example.org",
                                      "https://site.test/privacy", "https://site.test/en/privacy",
                                      "https://site.test/en/", "https://site.test/", "mailto:help@site.test"}));
  for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST_F(HostShellTest, FilesDroppedOnAnyPartOfTheWindowBecomeAttachments) {
  start(quiet());
  window_.show();
  QWidget* child = window_.centralWidget();
  const fs::path note = file("dropped.txt", "abc");
  fs::create_directory(host_.dir.path() / "folder");
  std::unique_ptr<QMimeData> mime(filesMime({host_.dir.path() / "folder", note}));

  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(child, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(child, &move);
  QDropEvent drop(QPointF(6, 6), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(child, &drop);

  EXPECT_EQ(eventNames(), (std::vector<std::string>{"drag-state", "drag-state", "files-dropped"}));
  EXPECT_EQ(events_[0].second, true);
  EXPECT_EQ(events_[1].second, false);
  const Json entries = events_[2].second;
  ASSERT_EQ(entries.size(), 1u);  // the folder has no entry
  EXPECT_EQ(entries[0]["name"], "dropped.txt");
  EXPECT_EQ(static_cast<QLineEdit*>(child)->text(), QString());  // the editor did not take the drop
  const Answer read = invoke("read_picked", Request::args({{"token", entries[0]["token"]}}));
  EXPECT_EQ(std::get<Bytes>(read.value), Bytes({'a', 'b', 'c'}));

  // In and out again without dropping.
  events_.clear();
  QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window_, &again);
  QDragLeaveEvent leave;
  QApplication::sendEvent(&window_, &leave);
  EXPECT_EQ(events_, (std::vector<std::pair<std::string, Json>>{{"drag-state", true}, {"drag-state", false}}));

  // A directory alone still reports a drop, with no entries.
  events_.clear();
  std::unique_ptr<QMimeData> folderOnly(filesMime({host_.dir.path() / "folder"}));
  QDragEnterEvent folderEnter(QPoint(5, 5), Qt::CopyAction, folderOnly.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(child, &folderEnter);
  QDropEvent folderDrop(QPointF(6, 6), Qt::CopyAction, folderOnly.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(child, &folderDrop);
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[2], (std::pair<std::string, Json>{"files-dropped", Json::array()}));
}

// While the import dialog asks for them, drops go to the import registry with its limit.
TEST_F(HostShellTest, DropsGoWhereThePageAskedForThem) {
  start(quiet());
  window_.show();
  QWidget* child = window_.centralWidget();
  const fs::path large = host_.dir.path() / "export.enex";
  std::ofstream(large, std::ios::binary).close();
  fs::resize_file(large, kAttachmentFileLimit + 1);
  const auto dropOn = [&](const fs::path& path) {
    events_.clear();
    std::unique_ptr<QMimeData> mime(filesMime({path}));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(child, &enter);
    QDropEvent drop(QPointF(6, 6), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(child, &drop);
    EXPECT_EQ(events_.size(), 3u);
    return events_.back();
  };

  ASSERT_FALSE(invoke("set_drop_target", Request::args({{"target", "imports"}})).failed());
  const auto [importEvent, imported] = dropOn(large);
  EXPECT_EQ(importEvent, "import-files-dropped");
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported[0]["name"], "export.enex");
  const Answer read = invoke("read_import", Request::args({{"token", imported[0]["token"]}}));
  ASSERT_FALSE(read.failed()) << read.failure();
  EXPECT_EQ(std::get<Bytes>(read.value).size(), kAttachmentFileLimit + 1);

  ASSERT_FALSE(invoke("set_drop_target", Request::args({{"target", "attachments"}})).failed());
  const auto [attachEvent, attached] = dropOn(large);
  EXPECT_EQ(attachEvent, "files-dropped");
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(invoke("read_import", Request::args({{"token", attached[0]["token"]}})).failure(), "unknown file token");

  EXPECT_EQ(invoke("set_drop_target", Request::args({{"target", "blobs"}})).failure(), "unknown drop target");
}

TEST_F(HostShellTest, PickFilesOpensTheWindowsDialogFromAWorker) {
  start(quiet());
  const fs::path chosen = file("chosen.txt", "12345");
  answerDialog(QString::fromStdString(chosen.string()), [this](QFileDialog& d) {
    EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(d.parentWidget(), &window_);  // owned by the main window
  });
  const Answer a = invokeFromWorker("pick_files");
  ASSERT_FALSE(a.failed()) << a.failure();
  ASSERT_EQ(a.toJson().size(), 1u);
  EXPECT_EQ(a.toJson()[0]["name"], "chosen.txt");
  EXPECT_EQ(a.toJson()[0]["size"], 5);

  answerDialog(std::nullopt);
  EXPECT_EQ(invokeFromWorker("pick_files").toJson(), Json::array());
}

TEST_F(HostShellTest, ImportDialogFiltersByExtensionInAnyCase) {
  start(quiet());
  const fs::path upper = file("NOTES.MD", "# hi");
  QStringList filters;
  answerDialog(QString::fromStdString(upper.string()), [&](QFileDialog& d) {
    filters = d.nameFilters();
    EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(d.testOption(QFileDialog::HideNameFilterDetails));
  });
  const Answer a = invokeFromWorker("pick_import", Request::args({{"kind", "md"}}));
  ASSERT_FALSE(a.failed()) << a.failure();
  EXPECT_EQ(a.toJson()[0]["name"], "NOTES.MD");
  ASSERT_EQ(filters.size(), 1);
  EXPECT_EQ(filters[0], QStringLiteral("md, markdown (*.[mM][dD] *.[mM][aA][rR][kK][dD][oO][wW][nN])"));
  for (const char* name : {"NOTES.MD", "a.md", "b.Markdown"}) {
    bool matched = false;
    for (const QString& pattern : {QStringLiteral("*.[mM][dD]"), QStringLiteral("*.[mM][aA][rR][kK][dD][oO][wW][nN]")})
      matched |= QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
                     .match(QString::fromLatin1(name))
                     .hasMatch();
    EXPECT_TRUE(matched) << name;
  }
  answerDialog(std::nullopt, [](QFileDialog& d) { EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile); });
  EXPECT_EQ(invokeFromWorker("pick_import", Request::args({{"kind", "mdzip"}})).toJson(), Json::array());
}

TEST_F(HostShellTest, SaveOffersTheCleanedNameAndWritesTheChosenFile) {
  start(quiet());
  const fs::path target = host_.dir.path() / "exported.zip";
  QString offered;
  answerDialog(QString::fromStdString(target.string()), [&](QFileDialog& d) {
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
    offered = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
  });
  const Answer a = invokeFromWorker("save_file", Request::body(Bytes{'z', 'i', 'p'}, {{"x-name", "My%3Anotes.zip"}}));
  ASSERT_FALSE(a.failed()) << a.failure();
  EXPECT_EQ(a.toJson(), true);
  EXPECT_EQ(offered, QStringLiteral("My_notes.zip"));
  EXPECT_EQ(fs::file_size(target), 3u);

  answerDialog(std::nullopt);
  EXPECT_EQ(invokeFromWorker("save_file", Request::body(Bytes{'x'}, {{"x-name", "other.zip"}})).toJson(), false);
  EXPECT_FALSE(fs::exists(host_.dir.path() / "other.zip"));
}

TEST_F(HostShellTest, CommandsOutlivingTheShellFailCleanly) {
  start(quiet());
  shell_.reset();
  EXPECT_EQ(invoke("pick_files").failure(), "the window is closed");
  EXPECT_EQ(invoke("quit_now").failure(), "the window is closed");
  EXPECT_EQ(exits_.load(), 0);
}

}  // namespace
}  // namespace kn::host

#include "host_shell_test.moc"

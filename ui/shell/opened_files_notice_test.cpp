/*
 * Drives OpenedFilesNotice through a real AppRoot over a test host, so the checks see actual
 * dialogs, focus and imported notes. The widget tests write files under the host's directory,
 * register them to get tokens, and add them while the root is loading, locked, idle or busy with
 * an import. They then answer the dialogs with simulated clicks and keys, and use waitUntil
 * wherever the result arrives later. The last test calls firstImportGroup directly and needs no
 * setup.
 */
#include "ui/shell/opened_files_notice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <filesystem>
#include <fstream>
#include <future>

#include "core/crypto/crypto_init.h"
#include "host/files/file_commands.h"
#include "host/files/opened_files.h"
#include "testing/scripted_file_dialogs.h"
#include "ui/dialogs/modal.h"
#include "ui/lock/lock_controller.h"
#include "ui/lock/lock_screen.h"
#include "ui/lock/pin_hash.h"
#include "ui/lock/security_settings.h"
#include "ui/shell/app_context.h"
#include "ui/shell/app_root.h"
#include "ui/shell/main_view.h"
#include "ui/shell/shell_test_support.h"
#include "ui/theme/ui_prefs.h"
#include "ui/transfer/import_dialog.h"
#include "ui/transfer/import_text.h"

namespace kn::ui {
namespace {

namespace fs = std::filesystem;
using testing::waitUntil;

constexpr const char* kPin = "4826";

// The files as the program hands them over: registered in the host's import registry.
std::vector<OpenedFile> opened(host::FileRegistry& imports, const std::vector<fs::path>& paths) {
  std::vector<OpenedFile> files;
  // The fields are filled in declaration order and the first four are all strings, so swapping two
  // of them would still compile.
  for (host::OpenedFile& f : host::registerOpenedFiles(imports, paths))
    files.push_back({f.entry.token, f.entry.name, f.kind, f.importCommand, f.entry.size});
  return files;
}

fs::path writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the path is returned and registered.
  std::ofstream(path) << content;
  return path;
}

QStringList labelTexts(QWidget* widget) {
  QStringList texts;
  // The search is recursive and includes hidden labels. A test that cares whether a text can be
  // seen has to check isVisible as well.
  for (QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// Holds a single note titled "Hello". The tests recognise a finished import by that title.
const char* const kEnex =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export><note><title>Hello</title><content><![CDATA[<?xml "
    "version=\"1.0\" encoding=\"UTF-8\"?><en-note><div>Hi there</div></en-note>]]></content></note></en-export>";

std::vector<std::string> noteTitles(AppRoot& root) {
  std::vector<std::string> titles;
  for (const core::NoteSummary& note : root.context()->repo().listNotes()) titles.push_back(note.title);
  // Sorted so that a comparison does not depend on the order in which the repository lists notes.
  std::sort(titles.begin(), titles.end());
  return titles;
}

// A booted vault and the application root over a real host, whose file dialogs are
// answered as a user would.
struct OpenedFilesSetup {
  explicit OpenedFilesSetup(const char* prefs) {
    host.boot();
    // Written before the tests call start(), so that the root comes up in the language whose texts
    // each case expects.
    host.bridge.secrets().set(kUiPrefsSecret, prefs);
    host::HostState& state = host.host.state();
    host::registerFileDialogCommands(host.host.commands(), state.attachments, state.imports, dialogs);
    root.resize(900, 640);
    // The window has to be shown, because the tests check keyboard focus and label visibility.
    root.show();
    // A child of root, which deletes it; the plain pointer does not own it.
    notice = new OpenedFilesNotice(root);
  }
  // Member order matters. The root is built on host.bridge and so comes after host, and
  // destruction runs in reverse: the root goes first, then the host, then the scripted dialogs its
  // commands were given.
  kn::testing::ScriptedFileDialogs dialogs;
  kn::testing::TestHost host;
  AppRoot root{host.bridge, {}};
  OpenedFilesNotice* notice = nullptr;
};

// Each case builds a fresh setup and follows one file from launch to the answer. Two cases press
// Import, one in each language, and the third presses Cancel and expects no note at all.
TEST(OpenedFilesNotice, AFileOpenedAtLaunchIsAskedAboutAndImportedOnlyOnImport) {
  struct Case {
    const char* prefs;
    bool import;
    const char* ask;
    const char* file;
  };
  const Case cases[] = {
      {R"({"language":"en","theme":"light"})", true,
       "These files were opened with Kestrelnote. Import them into a new notebook?", "Travel.enex — Evernote (.enex)"},
      {R"({"language":"ru","theme":"dark"})", true,
       "Эти файлы открыты в Kestrelnote. Импортировать их в новый блокнот?", "Travel.enex — Evernote (.enex)"},
      {R"({"language":"en","theme":"dark"})", false,
       "These files were opened with Kestrelnote. Import them into a new notebook?", "Travel.enex — Evernote (.enex)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefs) + (c.import ? " import" : " cancel"));
    OpenedFilesSetup setup(c.prefs);
    AppRoot& root = setup.root;
    const fs::path enex = writeFile(setup.host.dir.path() / "Downloads" / "Travel.enex", kEnex);
    const std::vector<OpenedFile> files = opened(setup.host.host.state().imports, {enex});
    ASSERT_EQ(files.size(), 1u);
    root.start();
    // The root is still loading after start(), so this only queues the file. The change to Ready
    // is what brings up the dialog checked below.
    setup.notice->add(files);
    EXPECT_FALSE(root.modals().isOpen()) << "not over the loading screen";
    ASSERT_TRUE(waitUntil([&] { return root.state() != AppRoot::State::Loading; }));
    ASSERT_EQ(root.state(), AppRoot::State::Ready);

    auto* dialog = qobject_cast<ImportDialog*>(root.modals().top());
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->offer(), nullptr);
    const QStringList texts = labelTexts(dialog->offer());
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.ask))) << texts.join("\n").toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.file))) << texts.join("\n").toStdString();
    EXPECT_EQ(QApplication::focusWidget(), dialog->offerImportButton());
    // Gives an import that started without being asked a chance to run, so the two checks below
    // would notice it.
    QApplication::processEvents();
    EXPECT_FALSE(dialog->running());
    EXPECT_TRUE(noteTitles(root).empty()) << "nothing before the answer";

    QTest::mouseClick(c.import ? dialog->offerImportButton() : dialog->offerCancelButton(), Qt::LeftButton);
    // The question goes away with the click itself, so this is checked without waiting. The import
    // it may have started is waited for on the next line.
    EXPECT_EQ(dialog->offer(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !dialog->running(); }));
    EXPECT_EQ(dialog->alertText(), "");
    EXPECT_EQ(root.modals().top(), dialog) << "no notice: the dialog took the file";
    if (c.import) {
      EXPECT_FALSE(dialog->resultText().isEmpty());
      EXPECT_EQ(noteTitles(root), std::vector<std::string>{"Hello"});
    } else {
      EXPECT_EQ(dialog->resultText(), "");
      EXPECT_TRUE(noteTitles(root).empty());
      // Cancelling released the file's token.
      EXPECT_TRUE(waitUntil([&] {
        try {
          setup.host.bridge.files().readImport(files[0].token);
          return false;
        } catch (const std::exception&) {
          return true;
        }
      }));
      EXPECT_TRUE(noteTitles(root).empty());
    }
  }
}

// Covers both ways of being locked when files arrive. The same file must stay unnamed behind the
// lock and be offered straight after the PIN is entered.
TEST(OpenedFilesNotice, FilesHandedOverWhileLockedShowNothingUntilUnlocked) {
  for (const bool lockedAtStart : {true, false}) {
    SCOPED_TRACE(lockedAtStart ? "locked from the start" : "locked after use");
    core::initCrypto();
    OpenedFilesSetup setup(R"({"language":"en","theme":"light"})");
    // Stored before start(), since the first case expects the root to come up locked. The second
    // case locks explicitly with lockNow and does not wait for the 60 seconds.
    writeSecuritySettings(setup.host.bridge.secrets(), {.pin = hashPin(kPin), .autoLockSec = 60});
    AppRoot& root = setup.root;
    root.start();
    ASSERT_TRUE(waitUntil([&] { return root.state() == AppRoot::State::Ready; }));
    LockScreen* screen = root.lockScreen();
    // A failed ASSERT leaves only this lambda, not the test, so what follows each call checks the
    // resulting state again. The wait covers the PIN check, which does not finish within the key
    // press.
    auto unlock = [&] {
      QTest::keyClicks(screen->pinField(), kPin);
      QTest::keyClick(screen->pinField(), Qt::Key_Return);
      ASSERT_TRUE(waitUntil([&] { return !screen->checking() && !root.lock()->locked(); }));
    };
    if (!lockedAtStart) {
      // This first unlock finds an empty queue and shows nothing. It leaves the notice connected
      // to the lock, so the second unlock has to work through the same connection.
      unlock();
      ASSERT_TRUE(root.lock()->lockNow());
    }
    ASSERT_TRUE(root.lock()->locked());

    const fs::path enex = writeFile(setup.host.dir.path() / "Secret plans.enex", kEnex);
    setup.notice->add(opened(setup.host.host.state().imports, {enex}));
    QApplication::processEvents();
    EXPECT_EQ(root.modals().top(), nullptr);
    // Looks at the whole window, not just the dialogs. A hidden label may hold the name; only a
    // visible one fails the test.
    for (QLabel* label : root.findChildren<QLabel*>())
      EXPECT_FALSE(label->isVisible() && label->text().contains("Secret plans")) << label->text().toStdString();

    unlock();
    auto* dialog = qobject_cast<ImportDialog*>(root.modals().top());
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->offer(), nullptr);
    EXPECT_TRUE(dialog->offer()->isVisible());
    EXPECT_TRUE(labelTexts(dialog->offer()).contains("Secret plans.enex — Evernote (.enex)"));
    EXPECT_TRUE(noteTitles(root).empty());
  }
}

// Opens two files of different kinds at once. The first is offered for import and the second
// appears only in the notice, whose text, command, layout and closing are then checked in both
// languages.
TEST(OpenedFilesNotice, FilesTheImportCannotTakeNowAreNamedWithTheirCommands) {
  struct Case {
    const char* prefs;
    const char* title;
    const char* text;
    const char* command;
  };
  const Case cases[] = {
      {R"({"language":"en","theme":"light"})", "Some files were not imported",
       "One import runs at a time, so these files were not imported. Open them again once the import is done, or "
       "import them in a terminal.",
       "To import “Notes.zip”, run this in a terminal:"},
      {R"({"language":"ru","theme":"dark"})", "Некоторые файлы не импортированы",
       "Импорт выполняется по одному, поэтому эти файлы не импортированы. Откройте их снова, когда импорт "
       "закончится, или импортируйте их в терминале.",
       "Чтобы импортировать «Notes.zip», выполните в терминале:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs);
    OpenedFilesSetup setup(c.prefs);
    AppRoot& root = setup.root;
    const fs::path enex = writeFile(setup.host.dir.path() / "Downloads" / "Export.enex", kEnex);
    // A path with no blank to break at must wrap, not run out of the dialog.
    const fs::path deep =
        writeFile(setup.host.dir.path() / std::string(120, 'd') / std::string(120, 'e') / "Notes.zip", "PK");
    // The order decides the outcome: the first file is not Markdown, so it forms the group alone
    // and the archive is left over.
    const std::vector<OpenedFile> files = opened(setup.host.host.state().imports, {enex, deep});
    ASSERT_EQ(files.size(), 2u);
    root.start();
    ASSERT_TRUE(waitUntil([&] { return root.state() == AppRoot::State::Ready; }));
    setup.notice->add(files);

    // The first file goes to the import dialog, the second is named above it.
    auto* notice = qobject_cast<Modal*>(root.modals().top());
    ASSERT_NE(notice, nullptr);
    // A plain cast to Modal would also accept the import dialog, so this makes sure that the
    // notice is the one on top.
    ASSERT_EQ(qobject_cast<ImportDialog*>(notice), nullptr);
    EXPECT_EQ(notice->title(), QString::fromUtf8(c.title));
    const QStringList texts = labelTexts(notice);
    EXPECT_EQ(texts.count(QString::fromUtf8(c.text)), 1) << texts.join("\n").toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.command))) << texts.join("\n").toStdString();
    const QList<QTextEdit*> commands = notice->findChildren<QTextEdit*>();
    ASSERT_EQ(commands.size(), 1);
    // The whole path stands in single quotes, so the shell takes it as one argument.
    EXPECT_EQ(commands[0]->toPlainText().toStdString(), "kestrelnote-cli import mdzip '" + deep.string() + "'");
    QApplication::processEvents();
    // The document size is fractional and the viewport's is whole pixels, so one pixel of rounding
    // is allowed here and for the height.
    EXPECT_LE(commands[0]->document()->size().width(), commands[0]->viewport()->width() + 1)
        << "nothing cut on the right";
    EXPECT_LE(commands[0]->document()->size().height(), commands[0]->viewport()->height() + 1) << "nor at the bottom";
    EXPECT_GT(commands[0]->document()->size().height(), 2 * QFontMetrics(commands[0]->font()).height())
        << "the long path wraps";
    EXPECT_LE(notice->box()->geometry().right(), root.width());

    // The archive was not read: its token still works, once.
    const host::Bytes bytes = setup.host.bridge.files().readImport(files[1].token);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "PK");

    QPushButton* close = nullptr;
    // The button is found by its translated label, so the same search works in both languages.
    for (QPushButton* button : notice->findChildren<QPushButton*>())
      if (button->text() == QString::fromStdString(root.texts().tr("common.close"))) close = button;
    ASSERT_NE(close, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), close);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ImportDialog*>(root.modals().top()) != nullptr; }));
    auto* dialog = qobject_cast<ImportDialog*>(root.modals().top());
    ASSERT_NE(dialog->offer(), nullptr) << "the first file is asked about";
    // Accepting the offer after the notice has closed shows that the first file's question
    // survived underneath it. The note title then confirms that the import ran to the end.
    QTest::mouseClick(dialog->offerImportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return noteTitles(root) == std::vector<std::string>{"Hello"}; }));
  }
}

// Keeps an import running for as long as the test needs and opens another file meanwhile. The busy
// dialog must not take it, so it is only named.
TEST(OpenedFilesNotice, AFileOpenedWhileAnImportRunsIsOnlyNamed) {
  OpenedFilesSetup setup(R"({"language":"en","theme":"light"})");
  AppRoot& root = setup.root;
  root.start();
  ASSERT_TRUE(waitUntil([&] { return root.state() == AppRoot::State::Ready; }));
  std::promise<void> chosen;
  // The file picker waits on this future, which keeps running() true until set_value below and
  // leaves nothing to timing.
  setup.dialogs.holdNextOpen(chosen.get_future().share());
  ImportDialog* dialog = root.mainView()->openImport();
  dialog->pickButton("enex")->click();
  ASSERT_TRUE(dialog->running());

  const fs::path enex = writeFile(setup.host.dir.path() / "Later.enex", kEnex);
  setup.notice->add(opened(setup.host.host.state().imports, {enex}));
  auto* notice = qobject_cast<Modal*>(root.modals().top());
  ASSERT_NE(notice, dialog);
  ASSERT_EQ(notice->findChildren<QTextEdit*>().size(), 1);
  // Lets the held picker return so that the run can finish before the setup is destroyed. The
  // empty title list then shows that the later file was not slipped into that run.
  chosen.set_value();
  ASSERT_TRUE(waitUntil([&] { return !dialog->running(); }));
  EXPECT_TRUE(noteTitles(root).empty());
}

// The results are positions, not kinds. A leading "md" collects every "md", so md, zip, md give 0
// and 2. Any other first file stands alone: enex, md give just 0, and so do two jex files,
// although their kinds match. No files give an empty group.
TEST(FirstImportGroup, TakesTheMarkdownFilesTogetherOrTheFirstFile) {
  EXPECT_EQ(firstImportGroup({}), std::vector<std::size_t>{});
  EXPECT_EQ(firstImportGroup({"enex", "md"}), std::vector<std::size_t>{0});
  EXPECT_EQ(firstImportGroup({"md", "zip", "md"}), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(firstImportGroup({"jex", "jex"}), std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace kn::ui

/*
 * Checks the text rules of the transfer dialogs first, then drives the import and export dialogs
 * by clicks over a booted shell with a vault. File pickers are replaced by scripted answers, which
 * a test queues before the click that asks for them. The work goes on after the click, so tests
 * wait for the dialog to report its end before they look at its texts, the toasts and the
 * repository. The table-driven dialog tests build on the same fixture as the single ones.
 */
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "core/import/file_kind.h"
#include "core/import/import_test_support.h"
#include "core/import/zip_archive.h"
#include "host/files/file_commands.h"
#include "host/files/file_registry.h"
#include "testing/row_name.h"
#include "testing/scripted_file_dialogs.h"
#include "ui/shell/main_view.h"
#include "ui/shell/shell_test_support.h"
#include "ui/shell/work_pool.h"
#include "ui/transfer/export_dialog.h"
#include "ui/transfer/export_panel.h"
#include "ui/transfer/import_dialog.h"
#include "ui/transfer/import_text.h"

namespace kn::ui {
namespace {

namespace fs = std::filesystem;
using core::import_test::bytesOf;
using testing::waitUntil;

// ---- the rules of the dialog's words

struct SummaryRow {
  // Becomes the suffix of the generated test's name through RowName, so it has to be unique in its
  // table and made only of characters that a test name allows.
  const char* name;
  std::size_t warnings;
  std::string expectedTail;  // after "Everything is in the notebook “Import”."
};

class ImportSummary : public ::testing::TestWithParam<SummaryRow> {};

// The counts are all different (3, 2, 1, 4), so two swapped placeholders in the summary would
// show. The generated texts w1, w2 and so on make both the order and the cut after the fifth
// visible.
TEST_P(ImportSummary, ListsTheFirstFiveWarnings) {
  core::ImportOutcome outcome{.title = "Import", .result = {.notes = 3, .notebooks = 2, .resources = 1, .tags = 4}};
  for (std::size_t i = 1; i <= GetParam().warnings; ++i) outcome.result.warnings.push_back("w" + std::to_string(i));
  EXPECT_EQ(importDoneBody(i18n::Language::En, outcome),
            "Notes: 3\nNotebooks: 2\nAttachments: 1\nNew tags: 4\n\nEverything is in the notebook “Import”." +
                GetParam().expectedTail);
}

// Five and six are the two sides of the limit: five warnings are listed in full with no "…", while
// the sixth is replaced by it. The number in brackets stays the full count, so seven warnings say
// 7 above five listed lines.
INSTANTIATE_TEST_SUITE_P(Rows, ImportSummary,
                         ::testing::Values(SummaryRow{"None", 0, ""}, SummaryRow{"One", 1, "\n\nWarnings (1):\nw1"},
                                           SummaryRow{"Five", 5, "\n\nWarnings (5):\nw1\nw2\nw3\nw4\nw5"},
                                           SummaryRow{"Six", 6, "\n\nWarnings (6):\nw1\nw2\nw3\nw4\nw5\n…"},
                                           SummaryRow{"Seven", 7, "\n\nWarnings (7):\nw1\nw2\nw3\nw4\nw5\n…"}),
                         kn::testing::RowName());

struct DroppedRow {
  const char* name;
  std::vector<std::string> files;
  // Empty when the set as a whole must be turned down, even if each name alone would have a kind.
  std::optional<std::string> kind;
};

class DroppedKind : public ::testing::TestWithParam<DroppedRow> {};

TEST_P(DroppedKind, ComesFromTheExtensions) { EXPECT_EQ(importKindOfFiles(GetParam().files), GetParam().kind); }

// Covers both ways a set fails: "a.zip" and "b.zip" agree but only Markdown may come in numbers,
// and "a.md" with "b.enex" disagree. The upper-case names show that case is ignored, and
// "b.markdown" counts as the same kind as "a.md".
INSTANTIATE_TEST_SUITE_P(Rows, DroppedKind,
                         ::testing::Values(DroppedRow{"Joplin", {"export.JEX"}, "jex"},
                                           DroppedRow{"Evernote", {"Notebook.enex"}, "enex"},
                                           DroppedRow{"Archive", {"vault.zip"}, "mdzip"},
                                           DroppedRow{"MarkdownFiles", {"a.md", "b.markdown", "C.MD"}, "md"},
                                           DroppedRow{"TwoArchives", {"a.zip", "b.zip"}, std::nullopt},
                                           DroppedRow{"MixedKinds", {"a.md", "b.enex"}, std::nullopt},
                                           DroppedRow{"UnknownExtension", {"photo.png"}, std::nullopt},
                                           DroppedRow{"NoExtension", {"README"}, std::nullopt},
                                           DroppedRow{"Nothing", {}, std::nullopt}),
                         kn::testing::RowName());

// March 7 must become "03-07": the padding gives every name the same length and lets the names
// sort by date.
TEST(ExportFileName, HasTheLocalDayWithTwoDigits) {
  EXPECT_EQ(exportFileName(QDate(2026, 3, 7)), "Kestrelnote-2026-03-07.zip");
  EXPECT_EQ(exportFileName(QDate(2026, 12, 31)), "Kestrelnote-2026-12-31.zip");
}

// ---- the dialogs over a real vault and host

class TransferTest : public ::testing::Test {
 protected:
  // Registers the file dialog commands with the scripted `dialogs`, so a click that asks for a
  // file is answered by the test and no window of the system opens.
  TransferTest() {
    host::HostState& state = shell.host.host.state();
    host::registerFileDialogCommands(shell.host.host.commands(), state.attachments, state.imports, dialogs);
    shell.root.show();
  }

  fs::path write(const std::string& name, const core::Bytes& bytes) {
    const fs::path path = shell.host.dir.path() / name;
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before its path is handed to an import.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A file of `size` bytes that takes no room on the disk.
  fs::path sparse(const std::string& name, std::uintmax_t size) {
    const fs::path path = shell.host.dir.path() / name;
    // resize_file needs a file that exists, so an empty one is created and closed first.
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
    return path;
  }
  // Opens the dialog and picks `paths` in the row of `kind`; answers once the import ended.
  ImportDialog* importThrough(const std::string& kind, std::vector<fs::path> paths) {
    // The answer has to be queued before the click, since the click sets off the request for it.
    // An empty `paths` stands for a cancelled picker.
    dialogs.chooseNext(std::move(paths));
    ImportDialog* dialog = ImportDialog::open(shell.app, shell.modals);
    // Remembers how many pickers were asked for so far. The wait below needs one more as well as
    // an idle dialog, so it cannot end before the picker has really been reached.
    const std::size_t asked = dialogs.filters().size();
    dialog->pickButton(kind)->click();
    // The dialog must count as running straight after the click, before any event is processed.
    EXPECT_TRUE(dialog->running());
    EXPECT_TRUE(waitUntil([&] { return dialogs.filters().size() > asked && !dialog->running(); }));
    return dialog;
  }
  std::vector<QString> toastTexts() {
    std::vector<QString> texts;
    for (const Toast& toast : shell.app.toasts().toasts()) texts.push_back(toast.text);
    return texts;
  }
  // Top-level notebooks: each import adds one.
  std::size_t notebookCount() { return shell.services->repo->notebookTree().size(); }
  std::size_t noteCount() { return shell.services->repo->listNotes().size(); }

  // Declared before `shell` and therefore destroyed after it: the shell's host has commands
  // registered with these dialogs.
  kn::testing::ScriptedFileDialogs dialogs;
  testing::BootedShell shell;
};

const std::string kJexNoteId = "0123456789abcdef0123456789abcdef";

// A tar archive with one item titled "Trip". The id is both the item's file name and its "id"
// field, so the two always agree.
core::Bytes jexFixture() {
  using core::import_test::jexItem;
  return core::import_test::tarOf(
      {{kJexNoteId + ".md", bytesOf(jexItem("Trip", "Packing list", {{"id", kJexNoteId}, {"type_", "1"}}))}});
}

// The note's content is an XML document of its own, with its own declaration, and so sits in a
// CDATA section inside the outer one.
core::Bytes enexFixture() {
  return bytesOf(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export><note><title>Hello</title><content><![CDATA[<?xml "
      "version=\"1.0\" encoding=\"UTF-8\"?><en-note><div>Hi there</div></en-note>]]></content></note></en-export>");
}

struct ImportRow {
  const char* name;
  std::string kind;
  std::vector<std::pair<std::string, core::Bytes>> files;
  std::vector<std::string> titles;  // of the imported notes, sorted
  // Read only as "some" (above 0) and "more than are listed" (above 5); the exact number is not
  // compared.
  std::size_t warnings;
};

class ImportKinds : public TransferTest, public ::testing::WithParamInterface<ImportRow> {};

// Seven links to files that are not there give seven warnings.
std::string sevenMissingImages() {
  std::string body;
  for (int i = 1; i <= 7; ++i) body += "![](missing" + std::to_string(i) + ".png)\n";
  return body;
}

// One path for every kind: the row's files are written to disk, picked through the dialog and
// imported, and then the summary, the vault, the toast and the progress bar are checked against
// the row.
TEST_P(ImportKinds, EndInTheVaultWithTheirSummary) {
  const ImportRow& row = GetParam();
  std::vector<fs::path> paths;
  for (const auto& [name, bytes] : row.files) paths.push_back(write(name, bytes));
  const std::size_t notebooksBefore = notebookCount();
  ImportDialog* dialog = importThrough(row.kind, paths);

  // Stops here on a refusal, since the checks that follow would only fail as a consequence. An
  // empty alert is the sign that nothing was refused.
  ASSERT_EQ(dialog->alertText(), "");
  const QString result = dialog->resultText();
  EXPECT_TRUE(result.startsWith(QStringLiteral("Notes: %1\n").arg(row.titles.size()))) << result.toStdString();
  EXPECT_EQ(result.contains("Warnings ("), row.warnings > 0) << result.toStdString();
  // The warnings close the summary, so a list that was cut makes "…" the very last line.
  if (row.warnings > 5) {
    EXPECT_TRUE(result.endsWith("\n…")) << result.toStdString();
  }
  // One import adds one top-level notebook, also when it takes two Markdown files or an archive
  // with a folder inside.
  EXPECT_EQ(notebookCount(), notebooksBefore + 1);
  std::vector<std::string> titles;
  for (const core::NoteSummary& note : shell.services->repo->listNotes()) titles.push_back(note.title);
  // Sorted because the order in which the repository lists notes is not part of this test; the
  // rows give their titles sorted for the same reason.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, row.titles);
  EXPECT_EQ(toastTexts(), std::vector<QString>{"Import complete"});
  // The bar has to end full, and the next check rules out a bar that only looks full because its
  // maximum is 0.
  EXPECT_EQ(dialog->progressBar()->value(), dialog->progressBar()->maximum());
  EXPECT_GT(dialog->progressBar()->maximum(), 0);

  // Going again must clear the old summary and make the rows clickable, without opening a new
  // dialog.
  dialog->againButton()->click();
  EXPECT_EQ(dialog->resultText(), "");
  EXPECT_TRUE(dialog->pickButton("jex")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ImportKinds,
    ::testing::Values(
        ImportRow{"Joplin", "jex", {{"trip.jex", jexFixture()}}, {"Trip"}, 0},
        ImportRow{"MarkdownArchive",
                  "mdzip",
                  {{"vault.zip", core::writeZip({{"Vault/One.md", bytesOf("first")}, {"Vault/Two.md", bytesOf("2")}})}},
                  {"One", "Two"},
                  0},
        ImportRow{"MarkdownFilesWithWarnings",
                  "md",
                  {{"a.md", bytesOf(sevenMissingImages())}, {"b.md", bytesOf("plain")}},
                  {"a", "b"},
                  7},
        ImportRow{"Evernote", "enex", {{"Travel.enex", enexFixture()}}, {"Hello"}, 0}),
    kn::testing::RowName());

// The content decides here and not the chosen row: the zip bytes do not fit "jex". Notebook and
// note counts are taken before the import, so any trace it left in the vault would show.
TEST_F(TransferTest, AnArchivePickedAsJoplinIsRefusedAndTheVaultStaysAsItWas) {
  const core::Bytes zip = core::writeZip({{"One.md", bytesOf("first")}});
  const std::size_t notebooks = notebookCount();
  const std::size_t notes = noteCount();
  ImportDialog* dialog = importThrough("jex", {write("notes.zip", zip)});
  const QString alert = dialog->alertText();
  // The expected text comes from the core check itself. Should that check find that the file fits,
  // "<fits>" takes the place of the message and the comparison fails readably.
  EXPECT_EQ(alert.toStdString(), core::kindMismatchMessage("jex", zip, "notes.zip", "en").value_or("<fits>"));
  EXPECT_TRUE(alert.contains("“notes.zip”")) << alert.toStdString();
  EXPECT_EQ(alert.count('\n'), 0);
  EXPECT_EQ(dialog->resultText(), "");
  EXPECT_EQ(notebookCount(), notebooks);
  EXPECT_EQ(noteCount(), notes);
  EXPECT_TRUE(toastTexts().empty());
  EXPECT_TRUE(dialog->pickButton("mdzip")->isEnabled());
}

TEST_F(TransferTest, TwoFilesTooLargeTogetherAreRefusedByName) {
  // Each file has 157,286,400 bytes and would stay below the limit alone; the two together have
  // 314,572,800 and exceed it. This shows that the sum is what counts.
  const std::uintmax_t each = 150u * 1024 * 1024;
  ImportDialog* dialog = importThrough("md", {sparse("one.md", each), sparse("two.md", each)});
  EXPECT_EQ(dialog->alertText(),
            "“one.md, two.md” is larger than 200 MB. Split the export into smaller parts and "
            "import them one at a time.");
  EXPECT_EQ(noteCount(), 0u);
}

TEST_F(TransferTest, CancellingThePickerChangesNothing) {
  ImportDialog* dialog = importThrough("enex", {});
  // Proves that the picker was asked exactly once, and for the clicked kind, so the empty texts
  // below come from the cancelling and not from a click that did nothing.
  EXPECT_EQ(dialogs.filters(), std::vector<std::string>{"enex"});
  EXPECT_EQ(dialog->alertText(), "");
  EXPECT_EQ(dialog->resultText(), "");
  EXPECT_EQ(notebookCount(), 0u);
  EXPECT_TRUE(toastTexts().empty());
  EXPECT_TRUE(dialog->pickButton("enex")->isEnabled());
}

TEST_F(TransferTest, TheDialogCannotBeClosedWhileAnImportRuns) {
  dialogs.chooseNext({write("trip.jex", jexFixture())});
  ImportDialog* dialog = ImportDialog::open(shell.app, shell.modals);
  QPointer<ImportDialog> alive(dialog);
  dialog->pickButton("jex")->click();
  // Asked for right after the click, with no events processed in between, so the import is still
  // under way and the request has to be ignored.
  dialog->requestClose();
  EXPECT_FALSE(dialog->isClosed());
  for (const std::string kind : {"jex", "mdzip", "md", "enex"}) EXPECT_FALSE(dialog->pickButton(kind)->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !dialog->running(); }));
  QString into;
  // Connected only once the import has ended: the id can reach `into` only through the closing
  // below, which is when the dialog names the new notebook.
  QObject::connect(dialog, &ImportDialog::importedInto, [&](const QString& id) { into = id; });
  dialog->requestClose();
  EXPECT_TRUE(dialog->isClosed());
  ASSERT_EQ(notebookCount(), 1u);
  EXPECT_EQ(into.toStdString(), shell.services->repo->notebookTree().front().notebook.id);
}

// Goes through the main view's menu and not through the dialogs' own `open`, then follows the
// selection: it stays on all notes while the summary is shown and moves to the new notebook when
// the dialog closes.
TEST_F(TransferTest, TheMenuCommandsOpenTheDialogsAndTheImportIsSelectedAfterwards) {
  MainView view(shell.app, shell.modals, &shell.root);
  view.resize(shell.root.size());
  view.handleMenu("export-all");
  // The cast gives null if another dialog, or none, is on top, so it checks the type of what the
  // menu opened.
  auto* exporting = qobject_cast<ExportDialog*>(shell.modals.top());
  ASSERT_NE(exporting, nullptr);
  exporting->requestClose();

  dialogs.chooseNext({write("trip.jex", jexFixture())});
  view.handleMenu("import");
  auto* dialog = qobject_cast<ImportDialog*>(shell.modals.top());
  ASSERT_NE(dialog, nullptr);
  dialog->pickButton("jex")->click();
  ASSERT_TRUE(waitUntil([&] { return !dialog->resultText().isEmpty(); }));
  EXPECT_EQ(view.selection(), Selection::all());
  dialog->requestClose();
  ASSERT_EQ(notebookCount(), 1u);
  EXPECT_EQ(view.selection(), Selection::notebook(shell.services->repo->notebookTree().front().notebook.id));
}

// What the window does with files dropped while the page asked for import drops.
void dropForImport(host::Host& host, const std::vector<fs::path>& paths) {
  // The paths are added to the host's import registry first, and the event carries the entries
  // that come back from it.
  host.commands().publish("import-files-dropped", host::entriesJson(host.state().imports.add(paths)));
}

TEST_F(TransferTest, FilesDroppedOnTheOpenDialogAreImportedAsTheirExtensionSays) {
  ImportDialog* dialog = ImportDialog::open(shell.app, shell.modals);
  // One call when the dialog opens and a second when it closes: the dialog asks for drops only for
  // as long as it is there.
  EXPECT_EQ(shell.recorder.count("set_drop_target"), 1);
  dropForImport(shell.host.host, {write("Travel.enex", enexFixture())});
  ASSERT_TRUE(waitUntil([&] { return !dialog->resultText().isEmpty(); }));
  EXPECT_TRUE(dialog->resultText().startsWith("Notes: 1\n"));
  ASSERT_EQ(shell.services->repo->listNotes().size(), 1u);
  EXPECT_EQ(shell.services->repo->listNotes().front().title, "Hello");

  dialog->againButton()->click();
  // The extension names no kind, so the drop ends in the hint on what may be dropped, and the note
  // from the first drop remains the only one.
  dropForImport(shell.host.host, {write("photo.png", bytesOf("png"))});
  ASSERT_TRUE(waitUntil([&] { return !dialog->alertText().isEmpty(); }));
  EXPECT_EQ(dialog->alertText(), "To import by dropping, drop one .jex, .enex or .zip file, or one or more .md files.");
  EXPECT_EQ(shell.services->repo->listNotes().size(), 1u);

  dialog->requestClose();
  EXPECT_EQ(shell.recorder.count("set_drop_target"), 2);
  dropForImport(shell.host.host, {write("Later.enex", enexFixture())});
  // Nothing is supposed to happen, so there is no state to wait for. The first round of events
  // delivers the drop, the pool then finishes any work it started, and the second round delivers
  // results; only then does an unchanged count mean something.
  QApplication::processEvents();
  workPool()->waitForDone();
  QApplication::processEvents();
  EXPECT_EQ(shell.services->repo->listNotes().size(), 1u);
}

TEST_F(TransferTest, ExportWritesTheArchiveWhereTheUserSaves) {
  shell.services->repo->createNote({.title = "Plan", .body = "steps"});
  const fs::path target = shell.host.dir.path() / "out.zip";
  dialogs.saveInto(target);
  ExportDialog* dialog = ExportDialog::open(shell.app, shell.modals);
  QPointer<ExportDialog> alive(dialog);
  dialog->panel()->button()->click();
  EXPECT_FALSE(dialog->panel()->button()->isEnabled());
  // A successful export closes the dialog, which may also delete it. The QPointer turns null in
  // that case, so the condition does not touch a destroyed dialog.
  ASSERT_TRUE(waitUntil([&] { return !alive || alive->isClosed(); }));
  EXPECT_EQ(toastTexts(), std::vector<QString>{"Notes exported"});
  // The day comes from the repository's clock, so the expected name does not depend on a second
  // reading of the system time.
  const QDate today = QDateTime::fromMSecsSinceEpoch(shell.services->repo->now()).date();
  EXPECT_EQ(dialogs.suggestedNames(), std::vector<std::string>{exportFileName(today).toStdString()});

  std::ifstream in(target, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  const core::Bytes zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<core::ZipFile> files = core::readZip(zip);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "Plan.md");
  const std::string text(files[0].data.begin(), files[0].data.end());
  // Only the start of the front matter and the end with the body are fixed; the fields between
  // them may vary.
  EXPECT_TRUE(text.starts_with("---\ntitle: \"Plan\"\n")) << text;
  EXPECT_TRUE(text.ends_with("\nsteps")) << text;
}

struct ExportFailureRow {
  const char* name;
  // Runs after the note exists and the save answer is queued, but before the dialog opens, so the
  // fault is in place for the click.
  std::function<void(testing::BootedShell&)> breakIt;
  std::string alert;
  // How many times the scripted save dialog must have been asked, counted by the names suggested
  // to it.
  std::size_t saveDialogs;
};

class ExportFailures : public TransferTest, public ::testing::WithParamInterface<ExportFailureRow> {};

// A failed export has to leave the dialog open with its reason, show no toast and leave no file at
// the target, although a place to save was ready.
TEST_P(ExportFailures, ShowUnderTheButtonAndKeepTheDialog) {
  shell.services->repo->createNote({.title = "Plan"});
  dialogs.saveInto(shell.host.dir.path() / "out.zip");
  GetParam().breakIt(shell);
  ExportDialog* dialog = ExportDialog::open(shell.app, shell.modals);
  dialog->panel()->button()->click();
  ASSERT_TRUE(waitUntil([&] { return !dialog->panel()->running(); }));
  EXPECT_EQ(dialog->panel()->alertText().toStdString(), GetParam().alert);
  EXPECT_FALSE(dialog->isClosed());
  EXPECT_TRUE(toastTexts().empty());
  EXPECT_EQ(dialogs.suggestedNames().size(), GetParam().saveDialogs);
  EXPECT_FALSE(fs::exists(shell.host.dir.path() / "out.zip"));
}

// The first row fails while pending edits are flushed, the second in the save command itself.
// Neither gets as far as the save dialog, hence 0 in both.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExportFailures,
    ::testing::Values(
        ExportFailureRow{"PendingEditsNotSaved",
                         [](testing::BootedShell& shell) {
                           shell.app.flushes().registerFlush([] {
                             return QtFuture::makeExceptionalFuture<void>(
                                 std::make_exception_ptr(AppError("disk full")));
                           });
                         },
                         "The export was not made because your latest edits could not be saved: disk full", 0},
        ExportFailureRow{"SavingFailed",
                         [](testing::BootedShell& shell) { shell.host.faults.failCommand("save_file", "disk full"); },
                         "Could not export: disk full", 0}),
    kn::testing::RowName());

TEST_F(TransferTest, ACancelledSaveShowsNothing) {
  shell.services->repo->createNote({.title = "Plan"});
  // An empty answer is the user's cancel. It is neither a success nor an error: no toast, no
  // alert, and the button is ready for another try.
  dialogs.saveInto(std::nullopt);
  ExportDialog* dialog = ExportDialog::open(shell.app, shell.modals);
  dialog->panel()->button()->click();
  ASSERT_TRUE(waitUntil([&] { return !dialog->panel()->running(); }));
  EXPECT_FALSE(dialog->isClosed());
  EXPECT_EQ(dialog->panel()->alertText(), "");
  EXPECT_TRUE(toastTexts().empty());
  EXPECT_TRUE(dialog->panel()->button()->isEnabled());
  // Shows that the save dialog was reached, so the silence comes from the cancel and not from an
  // export that stopped earlier.
  EXPECT_EQ(dialogs.suggestedNames().size(), 1u);
}

}  // namespace
}  // namespace kn::ui

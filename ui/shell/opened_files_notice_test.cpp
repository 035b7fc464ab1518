#include "ui/shell/opened_files_notice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <filesystem>
#include <fstream>

#include "host/files/opened_files.h"
#include "ui/dialogs/modal.h"
#include "ui/shell/app_context.h"
#include "ui/shell/app_root.h"
#include "ui/shell/shell_test_support.h"
#include "ui/theme/ui_prefs.h"

namespace kn::ui {
namespace {

namespace fs = std::filesystem;
using testing::waitUntil;

// The files as the program hands them over: registered in the host's import registry.
std::vector<OpenedFile> opened(host::FileRegistry& imports, const std::vector<fs::path>& paths) {
  std::vector<OpenedFile> files;
  for (host::OpenedFile& f : host::registerOpenedFiles(imports, paths))
    files.push_back({f.entry.token, f.entry.name, f.kind, f.importCommand});
  return files;
}

fs::path writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
  return path;
}

QStringList labelTexts(QWidget* widget) {
  QStringList texts;
  for (QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

TEST(OpenedFilesNotice, NamesEachFileAndItsCommandOnceTheMainViewIsUpAndImportsNothing) {
  struct Case {
    const char* prefs;
    const char* title;
    const char* text;
    const char* command;
  };
  const Case cases[] = {
      {R"({"language":"en","theme":"light"})", "Import from the terminal for now",
       "Kestrelnote can’t import files opened with it yet, so nothing was imported.",
       "To import “Export.enex”, run this in a terminal:"},
      {R"({"language":"ru","theme":"dark"})", "Пока импорт — через терминал",
       "Kestrelnote пока не умеет импортировать файлы, открытые в нём, поэтому ничего не импортировано.",
       "Чтобы импортировать «Export.enex», выполните в терминале:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs);
    kn::testing::TestHost host;
    host.boot();
    host.bridge.secrets().set(kUiPrefsSecret, c.prefs);
    const fs::path enex = writeFile(host.dir.path() / "Downloads" / "Export.enex", "<en-export/>");
    // A path with no blank to break at must wrap, not run out of the dialog.
    const fs::path deep =
        writeFile(host.dir.path() / std::string(120, 'd') / std::string(120, 'e') / "Notes.zip", "PK");

    AppRoot root(host.bridge, {});
    root.resize(900, 640);
    root.show();
    auto* notice = new OpenedFilesNotice(root);
    const std::vector<OpenedFile> files = opened(host.host.state().imports, {enex, deep});
    ASSERT_EQ(files.size(), 2u);
    root.start();
    notice->add(files);
    EXPECT_FALSE(root.modals().isOpen()) << "not over the loading screen";
    ASSERT_TRUE(waitUntil([&] { return root.state() != AppRoot::State::Loading; }));
    ASSERT_EQ(root.state(), AppRoot::State::Ready);

    auto* dialog = qobject_cast<Modal*>(root.modals().top());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QString::fromUtf8(c.title));
    const QStringList texts = labelTexts(dialog);
    EXPECT_EQ(texts.count(QString::fromUtf8(c.text)), 1) << texts.join("\n").toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.command))) << texts.join("\n").toStdString();
    const QList<QTextEdit*> commands = dialog->findChildren<QTextEdit*>();
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands[0]->toPlainText().toStdString(), "kestrelnote-cli import enex '" + enex.string() + "'");
    EXPECT_EQ(commands[1]->toPlainText().toStdString(), "kestrelnote-cli import mdzip '" + deep.string() + "'");
    QApplication::processEvents();
    for (QTextEdit* command : commands) {
      EXPECT_LE(command->document()->size().width(), command->viewport()->width() + 1) << "nothing cut on the right";
      EXPECT_LE(command->document()->size().height(), command->viewport()->height() + 1) << "nor at the bottom";
    }
    EXPECT_GT(commands[1]->document()->size().height(), commands[0]->document()->size().height())
        << "the long path wraps";
    EXPECT_LE(dialog->box()->geometry().right(), root.width());

    // Nothing read the files or wrote a note: the tokens still work, once.
    EXPECT_TRUE(root.context()->repo().listNotes().empty());
    const auto readText = [&host](const std::string& token) {
      const host::Bytes bytes = host.bridge.files().readImport(token);
      return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(readText(files[0].token), "<en-export/>");
    EXPECT_EQ(readText(files[1].token), "PK");

    QPushButton* close = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text() == QString::fromStdString(root.texts().tr("common.close"))) close = button;
    ASSERT_NE(close, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), close);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !root.modals().isOpen(); }));

    // A later launch's file, while the main view is up, is named at once.
    notice->add(opened(host.host.state().imports, {enex}));
    ASSERT_TRUE(root.modals().isOpen());
    auto* next = qobject_cast<Modal*>(root.modals().top());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->findChildren<QTextEdit*>().size(), 1);
    EXPECT_TRUE(root.context()->repo().listNotes().empty());
  }
}

}  // namespace
}  // namespace kn::ui

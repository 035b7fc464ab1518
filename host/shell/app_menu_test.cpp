#include "host/shell/app_menu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kn::host {
namespace {

// One line per menu entry: "Menu|Label|id|Shortcut", separators as "Menu|—".
std::vector<std::string> describe(QMenuBar& bar) {
  std::vector<std::string> lines;
  for (QAction* top : bar.actions()) {
    // The underlined letters are checked on their own.
    const std::string menu = QString(top->text()).remove(u'&').toStdString();
    for (QAction* a : top->menu()->actions()) {
      if (a->isSeparator()) {
        lines.push_back(menu + "|—");
        continue;
      }
      lines.push_back(menu + "|" + QString(a->text()).remove(u'&').toStdString() + "|" + a->objectName().toStdString() +
                      "|" + a->shortcut().toString(QKeySequence::PortableText).toStdString());
    }
  }
  return lines;
}

const std::vector<std::string> kEnglish = {"File|New Note|new-note|Ctrl+N",
                                           "File|New Notebook|new-notebook|Ctrl+Shift+N",
                                           "File|—",
                                           "File|Attach File…|attach|Ctrl+Shift+A",
                                           "File|Sync Now|sync|Ctrl+R",
                                           "File|—",
                                           "File|Note Version History…|note-history|",
                                           "File|Import Notes…|import|",
                                           "File|Export All Notes…|export-all|",
                                           "File|—",
                                           "File|Lock Now|lock-now|Ctrl+L",
                                           "File|Settings…|settings|Ctrl+,",
                                           "File|—",
                                           "File|Exit|quit|Ctrl+Q",
                                           "Edit|Undo|undo|Ctrl+Z",
                                           "Edit|Redo|redo|Ctrl+Y",
                                           "Edit|—",
                                           "Edit|Cut||",
                                           "Edit|Copy||",
                                           "Edit|Paste||",
                                           "Edit|Select All||",
                                           "Edit|—",
                                           "Edit|Find…|find|Ctrl+F",
                                           "View|Toggle Editor / Preview|toggle-preview|Ctrl+Shift+P",
                                           "Help|Kestrelnote Website|help-site|",
                                           "Help|Privacy Policy|help-privacy|",
                                           "Help|—",
                                           "Help|Contact Support|help-support|"};

const std::vector<std::string> kRussian = {"Файл|Новая заметка|new-note|Ctrl+N",
                                           "Файл|Новый блокнот|new-notebook|Ctrl+Shift+N",
                                           "Файл|—",
                                           "Файл|Прикрепить файл…|attach|Ctrl+Shift+A",
                                           "Файл|Синхронизировать|sync|Ctrl+R",
                                           "Файл|—",
                                           "Файл|История версий заметки…|note-history|",
                                           "Файл|Импортировать заметки…|import|",
                                           "Файл|Экспортировать все заметки…|export-all|",
                                           "Файл|—",
                                           "Файл|Заблокировать сейчас|lock-now|Ctrl+L",
                                           "Файл|Настройки…|settings|Ctrl+,",
                                           "Файл|—",
                                           "Файл|Выход|quit|Ctrl+Q",
                                           "Правка|Отменить|undo|Ctrl+Z",
                                           "Правка|Повторить|redo|Ctrl+Y",
                                           "Правка|—",
                                           "Правка|Вырезать||",
                                           "Правка|Копировать||",
                                           "Правка|Вставить||",
                                           "Правка|Выбрать все||",
                                           "Правка|—",
                                           "Правка|Найти…|find|Ctrl+F",
                                           "Вид|Редактор / просмотр|toggle-preview|Ctrl+Shift+P",
                                           "Справка|Сайт Kestrelnote|help-site|",
                                           "Справка|Политика конфиденциальности|help-privacy|",
                                           "Справка|—",
                                           "Справка|Написать в поддержку|help-support|"};

TEST(AppMenuTest, EnglishAndRussianMenusHaveTheIdsAndShortcuts) {
  for (const auto& [lang, expected] :
       {std::pair{"en", kEnglish}, std::pair{"ru", kRussian}, std::pair{"RU", kEnglish}, std::pair{"uk", kEnglish}}) {
    SCOPED_TRACE(lang);
    std::unique_ptr<QMenuBar> bar(buildMenuBar(lang, [](const std::string&) {}));
    EXPECT_EQ(describe(*bar), expected);
  }
}

// Alt and an underlined letter reach every menu and entry: no two in one menu (or on the
// bar) share their letter.
TEST(AppMenuTest, EveryMenuAndEntryHasItsOwnUnderlinedLetter) {
  for (const char* lang : {"en", "ru"}) {
    SCOPED_TRACE(lang);
    std::unique_ptr<QMenuBar> bar(buildMenuBar(lang, [](const std::string&) {}));
    const auto letters = [](const QList<QAction*>& actions) {
      QStringList out;
      for (QAction* a : actions) {
        if (a->isSeparator()) continue;
        const qsizetype at = a->text().indexOf(u'&');
        EXPECT_GE(at, 0) << a->text().toStdString();
        if (at >= 0) out << a->text().mid(at + 1, 1).toLower();
      }
      return out;
    };
    const QStringList top = letters(bar->actions());
    EXPECT_EQ(QSet<QString>(top.begin(), top.end()).size(), top.size());
    for (QAction* menu : bar->actions()) {
      const QStringList inside = letters(menu->menu()->actions());
      EXPECT_EQ(QSet<QString>(inside.begin(), inside.end()).size(), inside.size()) << menu->text().toStdString();
    }
  }
}

// F10 opens the first menu.
TEST(AppMenuTest, F10OpensTheFirstMenu) {
  QWidget window;
  auto* bar = buildMenuBar(
      "en", [](const std::string&) {}, &window);
  window.resize(400, 300);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_F10);
  EXPECT_EQ(bar->activeAction(), bar->actions().first());
}

TEST(AppMenuTest, CustomItemsReportTheirIds) {
  std::vector<std::string> chosen;
  std::unique_ptr<QMenuBar> bar(buildMenuBar("en", [&](const std::string& id) { chosen.push_back(id); }));
  for (const char* id : {"quit", "undo", "help-support"}) {
    QAction* action = bar->findChild<QAction*>(QString::fromLatin1(id));
    ASSERT_NE(action, nullptr) << id;
    action->trigger();
  }
  EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "undo", "help-support"}));
}

QAction* editAction(QMenuBar& bar, const char* label) {
  for (QAction* a : bar.actions()[1]->menu()->actions())
    if (QString(a->text()).remove(u'&') == QString::fromUtf8(label)) return a;
  return nullptr;
}

TEST(AppMenuTest, EditItemsActOnTheFocusedWidget) {
  QWidget window;
  auto* field = new QLineEdit(QStringLiteral("kestrel"), &window);
  window.show();
  QApplication::setActiveWindow(&window);
  field->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), field);
  std::vector<std::string> chosen;
  std::unique_ptr<QMenuBar> bar(buildMenuBar("ru", [&](const std::string& id) { chosen.push_back(id); }));

  editAction(*bar, "Выбрать все")->trigger();
  EXPECT_EQ(field->selectedText(), QStringLiteral("kestrel"));
  editAction(*bar, "Копировать")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kestrel"));
  editAction(*bar, "Вырезать")->trigger();
  EXPECT_EQ(field->text(), QString());
  editAction(*bar, "Вставить")->trigger();
  editAction(*bar, "Вставить")->trigger();
  EXPECT_EQ(field->text(), QStringLiteral("kestrelkestrel"));
  EXPECT_TRUE(chosen.empty());  // native items never reach the page
}

}  // namespace
}  // namespace kn::host

/*
 * Holds the application menu as a bilingual table and builds a QMenuBar from it. The builder picks
 * one language, gives the titles and then each menu's labels their Alt letters, and connects the
 * actions: custom items report their id to the caller's callback, while editing items call a slot
 * on whichever widget has focus. Separators carry no label and are skipped when labels are
 * collected.
 */
#include "host/shell/app_menu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QShortcut>
#include <QStringList>

#include <vector>

namespace kn::host {

namespace {

MenuItemDef custom(const char* id, const char* english, const char* russian, const char* shortcut = "") {
  return {MenuItemKind::Custom, id, english, russian, shortcut};
}
MenuItemDef separator() { return {MenuItemKind::Separator, "", "", "", ""}; }
MenuItemDef edit(MenuItemKind kind, const char* english, const char* russian) {
  return {kind, "", english, russian, ""};
}

// The focused widget's own slot: line edits, text edits and the editor all have them.
const char* editSlot(MenuItemKind kind) {
  switch (kind) {
    case MenuItemKind::Cut:
      return "cut";
    case MenuItemKind::Copy:
      return "copy";
    case MenuItemKind::Paste:
      return "paste";
    // Stands for SelectAll; custom items and separators are dealt with before this is called.
    default:
      return "selectAll";
  }
}

// The labels with an underlined letter each for Alt, none shared: first letters first,
// then any other letter of a label whose first is taken.
QStringList withMnemonics(QStringList labels) {
  QString taken;
  // An index into the original label, or -1 while it has no letter.
  std::vector<qsizetype> chosen(static_cast<std::size_t>(labels.size()), -1);
  // The first pass accepts the start of any word, the second any letter. In the English File menu
  // "New Note" takes n and "Note Version History…" falls back to v. "New Notebook" finds nothing
  // until the second pass, where n and e are gone and it gets w.
  for (const bool firstOnly : {true, false}) {
    for (qsizetype n = 0; n < labels.size(); ++n) {
      const QString& label = labels.at(n);
      for (qsizetype i = 0; chosen[n] < 0 && i < label.size(); ++i) {
        const QChar letter = label.at(i).toLower();
        const bool startsWord = i == 0 || label.at(i - 1).isSpace();
        if (!letter.isLetter() || taken.contains(letter) || (firstOnly && !startsWord)) continue;
        taken.append(letter);
        chosen[n] = i;
      }
    }
  }
  for (qsizetype n = 0; n < labels.size(); ++n) {
    // Inserted after all letters are chosen, because the ampersand shifts the characters behind
    // it. A label with no free letter stays unmarked.
    if (chosen[n] >= 0) labels[n].insert(chosen[n], u'&');
  }
  return labels;
}

}  // namespace

const std::vector<MenuDef>& menuTable() {
  static const std::vector<MenuDef> table = {
      {"File",
       "Файл",
       {custom("new-note", "New Note", "Новая заметка", "Ctrl+N"),
        custom("new-notebook", "New Notebook", "Новый блокнот", "Ctrl+Shift+N"), separator(),
        custom("attach", "Attach File…", "Прикрепить файл…", "Ctrl+Shift+A"),
        custom("sync", "Sync Now", "Синхронизировать", "Ctrl+R"), separator(),
        custom("note-history", "Note Version History…", "История версий заметки…"),
        custom("import", "Import Notes…", "Импортировать заметки…"),
        custom("export-all", "Export All Notes…", "Экспортировать все заметки…"), separator(),
        custom("lock-now", "Lock Now", "Заблокировать сейчас", "Ctrl+L"),
        custom("settings", "Settings…", "Настройки…", "Ctrl+,"), separator(),
        custom("quit", "Exit", "Выход", "Ctrl+Q")}},
      {"Edit",
       "Правка",
       {custom("undo", "Undo", "Отменить", "Ctrl+Z"), custom("redo", "Redo", "Повторить", "Ctrl+Y"), separator(),
        edit(MenuItemKind::Cut, "Cut", "Вырезать"), edit(MenuItemKind::Copy, "Copy", "Копировать"),
        edit(MenuItemKind::Paste, "Paste", "Вставить"), edit(MenuItemKind::SelectAll, "Select All", "Выбрать все"),
        separator(), custom("find", "Find…", "Найти…", "Ctrl+F")}},
      {"View", "Вид", {custom("toggle-preview", "Toggle Editor / Preview", "Редактор / просмотр", "Ctrl+Shift+P")}},
      {"Help",
       "Справка",
       {custom("help-site", "Kestrelnote Website", "Сайт Kestrelnote"),
        custom("help-privacy", "Privacy Policy", "Политика конфиденциальности"), separator(),
        custom("help-support", "Contact Support", "Написать в поддержку")}},
  };
  return table;
}

// An exact match: any other value, "ru-RU" included, gives the English menu.
bool isRussianMenu(const std::string& lang) { return lang == "ru"; }

QMenuBar* buildMenuBar(const std::string& lang, std::function<void(const std::string& id)> onCustom, QWidget* parent) {
  const bool russian = isRussianMenu(lang);
  auto* bar = new QMenuBar(parent);
  QStringList titles;
  for (const MenuDef& def : menuTable()) titles << QString::fromUtf8(russian ? def.russian : def.english);
  titles = withMnemonics(titles);
  for (std::size_t m = 0; m < menuTable().size(); ++m) {
    const MenuDef& def = menuTable()[m];
    QMenu* menu = bar->addMenu(titles.at(static_cast<qsizetype>(m)));
    QStringList labels;
    for (const MenuItemDef& item : def.items) {
      if (item.kind != MenuItemKind::Separator) labels << QString::fromUtf8(russian ? item.russian : item.english);
    }
    labels = withMnemonics(labels);
    // Counts labelled items alone, so this loop must skip the same items as the one that collected
    // the labels; otherwise texts would move to the wrong actions.
    qsizetype next = 0;
    for (const MenuItemDef& item : def.items) {
      if (item.kind == MenuItemKind::Separator) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(labels.at(next++));
      if (*item.shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
      if (item.kind == MenuItemKind::Custom) {
        const std::string id = item.id;
        action->setObjectName(QString::fromLatin1(item.id));
        // The callback and the id are copied into the handler, since it runs long after this
        // function has returned. With the bar as context, the connection ends when the bar is
        // destroyed.
        QObject::connect(action, &QAction::triggered, bar, [onCustom, id] { onCustom(id); });
      } else {
        const char* slot = editSlot(item.kind);
        QObject::connect(action, &QAction::triggered, bar, [slot] {
          // Focus is looked up when the item is triggered, not when the menu is built. With no
          // focused widget nothing happens.
          if (QWidget* focused = QApplication::focusWidget()) QMetaObject::invokeMethod(focused, slot);
        });
      }
    }
  }
  // F10 opens the first menu, as in other desktop applications.
  auto* open = new QShortcut(QKeySequence(Qt::Key_F10), bar, [bar] {
    if (!bar->actions().isEmpty()) bar->setActiveAction(bar->actions().first());
  });
  // F10 works while the bar's window is the active one.
  open->setContext(Qt::WindowShortcut);
  return bar;
}

}  // namespace kn::host

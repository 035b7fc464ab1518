#include "host/shell/app_menu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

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
    default:
      return "selectAll";
  }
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
        custom("settings", "Settings…", "Настройки…", "Ctrl+,"), separator(), custom("quit", "Exit", "Выход")}},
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

bool isRussianMenu(const std::string& lang) { return lang == "ru"; }

QMenuBar* buildMenuBar(const std::string& lang, std::function<void(const std::string& id)> onCustom, QWidget* parent) {
  const bool russian = isRussianMenu(lang);
  auto* bar = new QMenuBar(parent);
  for (const MenuDef& def : menuTable()) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(russian ? def.russian : def.english));
    for (const MenuItemDef& item : def.items) {
      if (item.kind == MenuItemKind::Separator) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromUtf8(russian ? item.russian : item.english));
      if (*item.shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
      if (item.kind == MenuItemKind::Custom) {
        const std::string id = item.id;
        action->setObjectName(QString::fromLatin1(item.id));
        QObject::connect(action, &QAction::triggered, bar, [onCustom, id] { onCustom(id); });
      } else {
        const char* slot = editSlot(item.kind);
        QObject::connect(action, &QAction::triggered, bar, [slot] {
          if (QWidget* focused = QApplication::focusWidget()) QMetaObject::invokeMethod(focused, slot);
        });
      }
    }
  }
  return bar;
}

}  // namespace kn::host

#pragma once
// The menu bar: File, Edit, View and Help in Russian or English. Custom items report
// their id; Cut, Copy, Paste and Select All act on the focused widget.

#include <functional>
#include <string>
#include <vector>

class QMenuBar;
class QWidget;

namespace kn::host {

enum class MenuItemKind { Custom, Separator, Cut, Copy, Paste, SelectAll };

struct MenuItemDef {
  MenuItemKind kind;
  const char* id;  // custom items only
  const char* english;
  const char* russian;
  const char* shortcut;  // QKeySequence text ("Ctrl+Shift+N"), "" for none
};

struct MenuDef {
  const char* english;
  const char* russian;
  std::vector<MenuItemDef> items;
};

const std::vector<MenuDef>& menuTable();

// "ru" only for exactly "ru"; everything else gets the English menu.
bool isRussianMenu(const std::string& lang);

// A new menu bar in the language; `onCustom` gets the id of each chosen custom item.
// Custom actions carry their id as object name.
QMenuBar* buildMenuBar(const std::string& lang, std::function<void(const std::string& id)> onCustom,
                       QWidget* parent = nullptr);

}  // namespace kn::host

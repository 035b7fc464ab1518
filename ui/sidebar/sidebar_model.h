#pragma once
// The sidebar's lines in the order shown (rows, section heads, empty texts, the rule
// before the trash) as a flat Qt model. A new list of lines is applied as a diff by key:
// lines that left are removed, new ones inserted, reordered ones moved and changed ones
// reported, so a view keeps its current line, hover and scroll position, and an answer
// that changes one count repaints one row. GUI thread only.

#include <QAbstractListModel>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/shell/main_state.h"

namespace kn::ui {

struct SideEntry {
  enum class Kind { Row, Head, Empty };
  Kind kind = Kind::Row;
  // Unique among the lines: "all", "trash", "notebook:<id>", "tag:<id>", "head:<name>",
  // "empty:<name>".
  std::string key{};
  QString label{};
  QString count{};  // empty while counts load, and for the trash when it is empty
  std::string_view icon{};
  int depth = 0;
  bool hasChildren = false;
  bool collapsed = false;
  bool selected = false;
  // A rule drawn above the row: part of it, so screen readers meet no empty line.
  bool ruleAbove = false;
  Selection selection{};  // what choosing the row shows

  bool choosable() const { return kind == Kind::Row; }
  friend bool operator==(const SideEntry&, const SideEntry&) = default;
};

class SidebarModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { EntryRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;

  // Makes the lines `entries` (keys unique); each line's `selected` is set from the
  // selected key.
  void apply(std::vector<SideEntry> entries);
  // Marks the row `key` selected (none when no row has it).
  void select(const std::string& key);

  const std::vector<SideEntry>& entries() const { return entries_; }
  // -1 when no line has the key.
  int indexOf(const std::string& key) const;
  // Null when out of range; valid until the next apply or select.
  const SideEntry* entryAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  // DisplayRole and AccessibleTextRole: the label; AccessibleDescriptionRole: the count;
  // EntryRole: a pointer to the SideEntry (valid until the next apply or select).
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void removeMissing(const std::unordered_map<std::string, int>& wanted);
  void placeInOrder(std::vector<SideEntry>& wanted);
  void reindex();

  std::vector<SideEntry> entries_;
  std::unordered_map<std::string, int> index_;
  std::string selectedKey_;
};

}  // namespace kn::ui

#pragma once
// Paints the sidebar's lines: rows with their twisty, icon, label and count, selected,
// hovered or focused; section heads; empty texts; the rule before the trash. Knows each
// line's height and where a row's twisty sits. GUI thread only.

#include <QStyledItemDelegate>

namespace kn::ui {

struct SideEntry;
class Theme;

class SidebarDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  SidebarDelegate(const Theme& theme, QObject* parent = nullptr);

  // The twisty of `entry` painted into `rect`, empty when it has no children.
  QRect twistyRect(const SideEntry& entry, const QRect& rect) const;
  // Space above the first line and below the last one.
  static constexpr int kTopPadding = 12;
  static constexpr int kBottomPadding = 8;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const SideEntry& entry, QRect rect) const;
  void paintHead(QPainter& painter, const QStyleOptionViewItem& option, const SideEntry& entry, QRect rect) const;
  void paintEmpty(QPainter& painter, const QStyleOptionViewItem& option, const SideEntry& entry, QRect rect) const;

  const Theme& theme_;
};

// The line a model index stands for; null for an invalid index.
const SideEntry* sideEntryOf(const QModelIndex& index);

}  // namespace kn::ui

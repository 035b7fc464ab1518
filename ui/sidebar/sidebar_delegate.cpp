/*
 * Measures and paints one sidebar line at a time from the SideEntry that the model hands out
 * through its EntryRole. sizeHint() adds up the parts of a line's height, and paint() takes the
 * same parts off the line's rect, padding first and then the rule, before the painter for the
 * line's kind draws in what is left. Both sides must change together, or text and boxes drift out
 * of the space reserved for them. Nothing is cached between calls: entry, widths and colours are
 * looked up each time.
 */
#include "ui/sidebar/sidebar_delegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

#include "ui/dialogs/icons.h"
#include "ui/sidebar/sidebar_model.h"
#include "ui/theme/focus_visibility.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

constexpr int kSide = 10;  // the column's padding left and right
constexpr int kRowHeight = 28;
constexpr int kTwisty = 14;
constexpr int kGap = 7;
constexpr int kHeadAbove = 14;
constexpr int kRuleAbove = 12;
constexpr int kRuleBelow = 8;
constexpr int kEmptyIndent = 33;
constexpr int kEmptyMargin = 4;

// Each level adds 14 pixels: depth 0 gives 6, depth 2 gives 34. twistyRect() and paintRow() share
// it, so the twisty stays beside its icon.
int indentOf(const SideEntry& entry) { return 6 + 14 * entry.depth; }

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = base;
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// Prefers the viewport's width, as a size hint can be asked for before the line has been laid out;
// the option's rect is the fallback when the widget is null or not an item view.
int viewWidth(const QStyleOptionViewItem& option) {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  return view ? view->viewport()->width() : option.rect.width();
}

QRect emptyTextRect(const QRect& line) {
  return line.adjusted(kSide + kEmptyIndent, kEmptyMargin, -kSide - kEmptyMargin, -kEmptyMargin);
}

}  // namespace

// The pointer leads into the model's own storage, so use it at once and don't keep it across a
// model change.
const SideEntry* sideEntryOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<const SideEntry*>(index.data(SidebarModel::EntryRole).value<const void*>())
                         : nullptr;
}

SidebarDelegate::SidebarDelegate(const Theme& theme, QObject* parent) : QStyledItemDelegate(parent), theme_(theme) {}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const SideEntry* entry = sideEntryOf(index);
  if (!entry) return {};
  int height = kRowHeight;
  switch (entry->kind) {
    case SideEntry::Kind::Row:
      break;
    case SideEntry::Kind::Head:
      height = kHeadAbove + kRowHeight;
      break;
    case SideEntry::Kind::Empty: {
      // 1000 is only room to wrap in: the height comes from the wrapped text's bounds, and the
      // margins that emptyTextRect() took off are added back. The font must match the one
      // paintEmpty() sets.
      const QRect room = emptyTextRect(QRect(0, 0, viewWidth(option), 1000));
      const QFontMetrics metrics(pixelFont(option.font, 12));
      height = metrics.boundingRect(room, Qt::TextWordWrap, entry->label).height() + 2 * kEmptyMargin;
      break;
    }
  }
  // 12 + 1 + 8 = 21 more, so a plain row under a rule is 49 pixels high.
  if (entry->ruleAbove) height += kRuleAbove + 1 + kRuleBelow;
  const int last = index.model()->rowCount() - 1;
  // Two separate tests, since a single line is both first and last and gets both paddings.
  if (index.row() == 0) height += kTopPadding;
  if (index.row() == last) height += kBottomPadding;
  return {160, height};
}

QRect SidebarDelegate::twistyRect(const SideEntry& entry, const QRect& rect) const {
  // Only notebook rows have one, and they are never the padded first or last line.
  if (!entry.hasChildren) return {};
  // Expects the full line's rect and adds kSide itself. The box, 20 pixels high, is centred in the
  // row, 4 below its top.
  return {rect.left() + kSide + indentOf(entry), rect.top() + (kRowHeight - 20) / 2, kTwisty, 20};
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const SideEntry* entry = sideEntryOf(index);
  if (!entry) return;
  QRect rect = option.rect;
  if (index.row() == 0) rect.setTop(rect.top() + kTopPadding);
  if (index.row() == index.model()->rowCount() - 1) rect.setBottom(rect.bottom() - kBottomPadding);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (entry->ruleAbove) {
    painter->fillRect(QRect(rect.left() + 2 * kSide, rect.top() + kRuleAbove, rect.width() - 4 * kSide, 1),
                      themeColor(theme_.palette().border));
    rect.setTop(rect.top() + kRuleAbove + 1 + kRuleBelow);
  }
  switch (entry->kind) {
    case SideEntry::Kind::Row:
      paintRow(*painter, option, *entry, rect);
      break;
    case SideEntry::Kind::Head:
      paintHead(*painter, option, *entry, rect);
      break;
    case SideEntry::Kind::Empty:
      paintEmpty(*painter, option, *entry, rect);
      break;
  }
  painter->restore();
}

void SidebarDelegate::paintRow(QPainter& painter, const QStyleOptionViewItem& option, const SideEntry& entry,
                               QRect rect) const {
  const ThemePalette& palette = theme_.palette();
  rect.adjust(kSide, 0, -kSide, 0);
  const bool hovered = option.state & QStyle::State_MouseOver;
  const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  if (entry.selected || hovered) {
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    painter.fillPath(path, themeColor(entry.selected ? palette.accentSoft : palette.hover));
  }
  if ((option.state & QStyle::State_HasFocus) && focusVisible(option.widget)) {
    QPainterPath path;
    // The 2 pixel pen runs 1.5 pixels inside the row, so the ring covers 0.5 to 2.5 and is not cut
    // off at the row's edge.
    path.addRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
    painter.setPen(QPen(themeColor(palette.accent), 2));
    painter.drawPath(path);
  }
  if (entry.hasChildren) {
    // Passes option.rect because `rect` has already lost kSide, which twistyRect() would then
    // count twice.
    paintIcon(painter, twistyRect(entry, option.rect), entry.collapsed ? "chevronRight" : "chevronDown", 12,
              themeColor(palette.muted));
  }
  // The twisty's space is kept even without children, so icons of one depth line up: at depth 0
  // the icon starts 37 pixels from the line's left edge and the label at 60.
  int x = rect.left() + indentOf(entry) + kTwisty + kGap;
  paintIcon(painter, QRectF(x, rect.top() + (kRowHeight - 16) / 2.0, 16, 16), entry.icon, 16,
            themeColor(entry.selected ? palette.accent : palette.muted));
  x += 16 + kGap;
  const QFont small = pixelFont(option.font, 11);
  const int countWidth = entry.count.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(entry.count);
  // QRect::right() is left + width - 1, so the + 1 gives the true edge before the inset of 10.
  const int right = rect.right() + 1 - 10;
  QFont label = option.font;
  if (entry.selected) label.setWeight(QFont::DemiBold);
  painter.setFont(label);
  painter.setPen(themeColor(entry.selected ? palette.accent : palette.text));
  // The count keeps its full width and the label is elided to make room; without a count the label
  // gets the gap too.
  const int labelRight = right - (countWidth ? countWidth + kGap : 0);
  painter.drawText(QRect(x, rect.top(), labelRight - x, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(label).elidedText(entry.label, Qt::ElideRight, labelRight - x));
  if (countWidth) {
    painter.setFont(small);
    painter.setPen(themeColor(palette.muted));
    painter.drawText(QRect(right - countWidth, rect.top(), countWidth, kRowHeight), Qt::AlignRight | Qt::AlignVCenter,
                     entry.count);
  }
}

void SidebarDelegate::paintHead(QPainter& painter, const QStyleOptionViewItem& option, const SideEntry& entry,
                                QRect rect) const {
  QFont font = pixelFont(option.font, 11, QFont::DemiBold);
  font.setLetterSpacing(QFont::PercentageSpacing, 105);
  painter.setFont(font);
  painter.setPen(themeColor(theme_.palette().muted));
  const QRect text(rect.left() + kSide + 6, rect.top() + kHeadAbove, rect.width() - 2 * kSide - 6 - 2 - 24, kRowHeight);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(entry.label, Qt::ElideRight, text.width()));
}

void SidebarDelegate::paintEmpty(QPainter& painter, const QStyleOptionViewItem& option, const SideEntry& entry,
                                 QRect rect) const {
  painter.setFont(pixelFont(option.font, 12));
  painter.setPen(themeColor(theme_.palette().faint));
  painter.drawText(emptyTextRect(rect), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, entry.label);
}

}  // namespace kn::ui

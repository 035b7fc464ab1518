/*
 * Draws the rows of the note list straight from the ListRow the model points to, and works out the
 * geometry for layout and hit testing. rowHeight, buttonRect and paint share the padding constants
 * and the title's 1.2 line factor, so a change to one has to be matched in the others or text and
 * buttons overlap. buttonAt tests the same rectangles that paint puts the icons in. The open id,
 * hovered row and trash flag are only stored by their setters, so repainting and a new layout are
 * up to the caller.
 */
#include "ui/list/note_row_delegate.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/dialogs/icons.h"
#include "ui/list/list_text.h"
#include "ui/list/note_list_model.h"
#include "ui/theme/focus_visibility.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

constexpr int kInset = 8;  // the rows' side padding inside the list
constexpr int kPadX = 12;  // inside a row
constexpr int kPadY = 9;
constexpr int kLineGap = 3;
constexpr int kButton = 24;  // trash entry buttons
constexpr int kButtonGap = 4;

QFont titleFont(QFont font) {
  font.setWeight(QFont::DemiBold);
  return font;
}

// A fixed pixel size: the second line keeps its height when the list font grows, and only the
// title scales.
QFont smallFont(QFont font) {
  font.setPixelSize(12);
  return font;
}

// The model hands the row over as an untyped pointer and keeps ownership. An index without that
// data gives null, which paint checks for.
const ListRow* rowOf(const QModelIndex& index) {
  return static_cast<const ListRow*>(index.data(NoteListModel::RowRole).value<const void*>());
}

// Draws `text` with the parts between the marks on the highlight colour, cut with an
// ellipsis at `width`.
void drawMarked(QPainter& painter, const QRect& box, const QString& text, const QColor& highlight) {
  const QFontMetrics metrics(painter.font());
  const int ellipsis = metrics.horizontalAdvance(QStringLiteral("…"));
  int x = box.left();
  bool marked = false;
  QString run;
  // Draws the collected run at x and moves x on. False means the run was cut, so nothing after it
  // may be drawn; an empty run, as between two adjacent marks, counts as drawn.
  auto flush = [&](bool last) -> bool {
    if (run.isEmpty()) return true;
    const int room = box.right() - x;
    QString shown = run;
    bool cut = false;
    if (metrics.horizontalAdvance(shown) > room) {
      shown = metrics.elidedText(run, Qt::ElideRight, room);
      cut = true;
    } else if (!last && metrics.horizontalAdvance(shown) + ellipsis > room) {
      // Leave room so the ellipsis of a later run still fits.
      shown = metrics.elidedText(run + QStringLiteral("…"), Qt::ElideRight, room);
      // Example: with 50 px of room, a 45 px run and an 8 px ellipsis, 53 px do not fit, so this
      // run is shortened here and ends the line.
      cut = shown != run;
    }
    const int width = metrics.horizontalAdvance(shown);
    const QRect area(x, box.top(), width, box.height());
    if (marked) {
      QPainterPath path;
      // Only the highlight is widened by a pixel on each side; x ignores it, so marked and plain
      // runs stay evenly spaced.
      path.addRoundedRect(QRectF(area).adjusted(-1, 0, 1, 0), 2, 2);
      painter.fillPath(path, highlight);
    }
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
    x += width;
    run.clear();
    return !cut;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == kMarkOpen || c == kMarkClose) {
      // The run before a mark is drawn under the old flag, so the flush has to come before the
      // flag changes. The marks themselves never reach the run.
      if (!flush(false)) return;
      marked = c == kMarkOpen;
      continue;
    }
    run += c;
  }
  flush(true);
}

}  // namespace

NoteRowDelegate::NoteRowDelegate(const Theme& theme, QObject* parent) : QStyledItemDelegate(parent), theme_(theme) {}

int NoteRowDelegate::rowHeight(const QFont& font) const {
  const int title = qCeil(QFontMetrics(titleFont(font)).height() * 1.2);
  const int small = QFontMetrics(smallFont(font)).height();
  // Example: a title of 24 px and a small line of 15 px give 9 + 24 + 3 + 15 + 9 = 60, and 88 with
  // the trash buttons.
  int height = kPadY + title + kLineGap + small + kPadY;
  if (trash_) height += kButtonGap + kButton;
  return height;
}

QRect NoteRowDelegate::buttonRect(const QRect& rect, TrashButton button) const {
  // The empty rectangle contains no point, so buttonAt answers None outside the trash.
  if (!trash_ || button == TrashButton::None) return {};
  // bottom() is the last pixel inside the rectangle. For an 88 px row at 0 it is 87, so the
  // buttons start at 87 - 9 - 24 + 3 = 57.
  const int top = rect.bottom() - kPadY - kButton + 3;
  const int left = rect.left() + kInset + kPadX - 4 + (button == TrashButton::Delete ? kButton + 4 : 0);
  return {left, top, kButton, kButton};
}

TrashButton NoteRowDelegate::buttonAt(const QRect& rect, const QPoint& pos) const {
  for (TrashButton button : {TrashButton::Restore, TrashButton::Delete}) {
    if (buttonRect(rect, button).contains(pos)) return button;
  }
  return TrashButton::None;
}

// Whether a row has a filled background. paint asks this about the row above to decide on the rule
// between them.
bool NoteRowDelegate::marked(const QModelIndex& index) const {
  if (!index.isValid()) return false;
  return index.row() == hoveredRow_ || (!openId_.isEmpty() && index.data(NoteListModel::IdRole).toString() == openId_);
}

QSize NoteRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), rowHeight(option.font)};
}

void NoteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ListRow* row = rowOf(index);
  if (!row) return;
  const ThemePalette& palette = theme_.palette();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect box = option.rect.adjusted(kInset, 0, -kInset, 0);
  const bool open = !openId_.isEmpty() && row->id == openId_;
  const bool hovered = index.row() == hoveredRow_;
  // The open colour wins over the hover colour. A rule is drawn only between two plain rows: with
  // row 3 hovered, neither row 3 nor row 4 draws one. A change of the open or hovered row
  // therefore also alters the row below it.
  if (open || hovered) {
    QPainterPath path;
    path.addRoundedRect(QRectF(box), 8, 8);
    painter->fillPath(path, themeColor(open ? palette.accentSoft : palette.hover));
  } else if (index.row() > 0 && !marked(index.sibling(index.row() - 1, 0))) {
    painter->fillRect(QRect(box.left() + 12, box.top(), box.width() - 24, 1), themeColor(palette.border));
  }
  if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active) && focusVisible(option.widget)) {
    QPainterPath path;
    // The 2 px pen is centred on the path, so an inset of 1 px keeps the ring inside the box.
    path.addRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 7, 7);
    painter->setPen(QPen(themeColor(palette.accent), 2));
    painter->drawPath(path);
  }

  const QRect text = box.adjusted(kPadX, kPadY, -kPadX, -kPadY);
  const QFont title = titleFont(option.font);
  const QFont small = smallFont(option.font);
  // Must stay the same formula as in rowHeight, or the second line leaves the space reserved for
  // it.
  const int titleHeight = qCeil(QFontMetrics(title).height() * 1.2);
  QRect titleBox(text.left(), text.top(), text.width(), titleHeight);
  if (row->pinned) {
    const QRect pin(titleBox.right() - 12, titleBox.center().y() - 6, 12, 12);
    paintIcon(*painter, pin, "pinFill", 12, themeColor(palette.accent));
    // The title gives way to the pin: a box from 20 to 219 puts the pin at 207 and ends the title
    // at 201.
    titleBox.setRight(pin.left() - 6);
  }
  painter->setFont(title);
  painter->setPen(themeColor(row->untitled ? palette.muted : palette.text));
  painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(title).elidedText(row->title, Qt::ElideRight, titleBox.width()));

  painter->setFont(small);
  const QFontMetrics smallMetrics(small);
  QRect line(text.left(), titleBox.bottom() + 1 + kLineGap, text.width(), smallMetrics.height());
  painter->setPen(themeColor(palette.muted));
  if (!row->date.isEmpty()) {
    const int width = smallMetrics.horizontalAdvance(row->date);
    painter->drawText(QRect(line.left(), line.top(), width, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      row->date);
    // Moving the left edge keeps the right one, so the detail gets what the date leaves over. The
    // date itself is never shortened.
    line.setLeft(line.left() + width + 8);
  }
  if (row->detailEmpty) painter->setPen(themeColor(palette.faint));
  // drawMarked takes font and pen from the painter, so both must be set by now, and the lambda has
  // to measure with that same small font.
  drawMarked(*painter, line,
             leadToFirstMark(row->detail, line.width(),
                             [&smallMetrics](const QString& part) { return smallMetrics.horizontalAdvance(part); }),
             themeColor(palette.highlight));

  if (trash_) {
    const QColor muted = themeColor(palette.muted);
    // Takes the full row rectangle, not box, because buttonRect adds the side inset itself.
    paintIcon(*painter, buttonRect(option.rect, TrashButton::Restore), "restore", 16, muted);
    paintIcon(*painter, buttonRect(option.rect, TrashButton::Delete), "trashForever", 16, themeColor(palette.danger));
  }
  painter->restore();
}

}  // namespace kn::ui

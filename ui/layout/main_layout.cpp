/*
 * Places the sidebar, list and note pane by hand from the widths columnLayout computes. A change
 * of window size, of saved widths or of a separator ends in relayout(), which settles the narrow
 * state, computes layout_, writes it back to the separators and calls place() for the geometry.
 * Widths pass through three stages, live during a drag, pending after a commit and saved once
 * handed out, and the latest stage wins. In narrow mode the sidebar is a drawer that slides in
 * above a scrim.
 */
#include "ui/layout/main_layout.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include "i18n/texts.h"
#include "ui/dialogs/icon_button.h"
#include "ui/dialogs/modal_stack.h"
#include "ui/layout/column_separator.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

constexpr int kDrawerWidth = 260;
// A drawer of 260 pixels at -280 ends 20 pixels outside the window.
constexpr int kDrawerHiddenX = -280;
constexpr int kSlideMs = 160;

// The drawer's scrim: the scrim colour at half opacity; a press closes the drawer.
class DrawerScrim : public QWidget {
 public:
  DrawerScrim(const Theme& theme, std::function<void()> onPress, QWidget* parent)
      : QWidget(parent), theme_(theme), onPress_(std::move(onPress)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QColor color = themeColor(theme_.palette().scrim);
    // Halves the alpha the palette colour already has, so 0.4 would become 0.2.
    color.setAlphaF(color.alphaF() / 2);
    QPainter(this).fillRect(rect(), color);
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    onPress_();
  }

 private:
  const Theme& theme_;
  std::function<void()> onPress_;
};

}  // namespace

MainLayout::MainLayout(const Theme& theme, const i18n::Texts& texts, QWidget* parent) : QWidget(parent), theme_(theme) {
  sideSeparator_ = new ColumnSeparator(theme, QString(), QString(), this);
  listSeparator_ = new ColumnSeparator(theme, QString(), QString(), this);
  scrim_ = new DrawerScrim(
      theme, [this] { setDrawerOpen(false); }, this);
  scrim_->hide();
  toggle_ = new IconButton(theme, "sidebar", QString());
  // Needs both separators and the toggle to exist, as it sets their texts.
  setTexts(texts);
  toggle_->setAccessibleDescription(QStringLiteral("sidebar"));
  toggle_->setOn(false);
  toggle_->hide();
  connect(toggle_, &QAbstractButton::clicked, this, [this] { setDrawerOpen(!drawerOpen_); });
  slide_ = new QPropertyAnimation(this);
  slide_->setPropertyName("pos");
  slide_->setDuration(kSlideMs);
  slide_->setEasingCurve(QEasingCurve::OutCubic);

  for (auto [separator, side] : {std::pair{sideSeparator_, true}, std::pair{listSeparator_, false}}) {
    connect(separator, &ColumnSeparator::changed, this, [this, side = side](int value) {
      (side ? liveSide_ : liveList_) = value;
      relayout();
    });
    connect(separator, &ColumnSeparator::committed, this, [this, side = side](int value) { commit(side, value); });
    connect(separator, &ColumnSeparator::reset, this, [this, side = side] { resetWidth(side); });
  }
  writeTimer_.setSingleShot(true);
  writeTimer_.setInterval(300);
  connect(&writeTimer_, &QTimer::timeout, this, &MainLayout::flushPending);
}

void MainLayout::setTexts(const i18n::Texts& texts) {
  const QString hint = QString::fromStdString(texts.t("cols.hint"));
  sideSeparator_->setAccessibleName(QString::fromStdString(texts.t("cols.side")));
  listSeparator_->setAccessibleName(QString::fromStdString(texts.t("cols.list")));
  for (ColumnSeparator* separator : {sideSeparator_, listSeparator_}) separator->setToolTip(hint);
  toggle_->setLabel(QString::fromStdString(texts.t("side.show")));
}

void MainLayout::setPanes(QWidget* sidebar, QWidget* list, QWidget* notePane) {
  sidebar_ = sidebar;
  list_ = list;
  pane_ = notePane;
  for (QWidget* w : {sidebar_, list_, pane_}) {
    // setParent hides a widget, so each one has to be shown again.
    w->setParent(this);
    w->show();
  }
  sidebar_->setObjectName(QStringLiteral("sidebar"));
  slide_->setTargetObject(sidebar_);
  relayout();
}

void MainLayout::setSavedWidths(const SavedWidths& saved) {
  saved_ = saved;
  relayout();
}

// With 288 saved, 320 pending and a drag at 350 the result is 350; an unset stage leaves the one
// before it in force.
SavedWidths MainLayout::effective() const {
  SavedWidths widths = saved_;
  if (pending_.sideWidth) widths.sideWidth = pending_.sideWidth;
  if (pending_.listWidth) widths.listWidth = pending_.listWidth;
  if (liveSide_) widths.sideWidth = *liveSide_;
  if (liveList_) widths.listWidth = *liveList_;
  return widths;
}

void MainLayout::commit(bool side, int value) {
  (side ? liveSide_ : liveList_).reset();
  (side ? pending_.sideWidth : pending_.listWidth) = value;
  // Restarts a wait already running: commits 200 ms apart give one write, 300 ms after the second.
  writeTimer_.start();
  relayout();
}

void MainLayout::resetWidth(bool side) {
  writeTimer_.stop();
  (side ? liveSide_ : liveList_).reset();
  (side ? pending_.sideWidth : pending_.listWidth).reset();
  (side ? saved_.sideWidth : saved_.listWidth).reset();
  // Also hands out a width still pending for the other column, whose wait was stopped above.
  flushPending();
  relayout();
}

void MainLayout::flushPending() {
  if (pending_.sideWidth) saved_.sideWidth = pending_.sideWidth;
  if (pending_.listWidth) saved_.listWidth = pending_.listWidth;
  pending_ = {};
  emit widthsToSave(saved_);
}

void MainLayout::relayout() {
  const bool narrow = isNarrow(width());
  if (narrow != narrow_) {
    // Set before the drawer is closed, so in a window that has grown wide setDrawerOpen skips the
    // slide.
    narrow_ = narrow;
    if (!narrow_ && drawerOpen_) setDrawerOpen(false, false);
    toggle_->setVisible(narrow_);
    emit narrowChanged(narrow_);
  }
  layout_ = columnLayout(effective(), width(), narrow_);
  sideSeparator_->setRange(kSideMin, layout_.sideMax);
  sideSeparator_->setValue(layout_.side);
  listSeparator_->setRange(kListMin, layout_.listMax);
  listSeparator_->setValue(layout_.list);
  place();
}

void MainLayout::place() {
  // A resize can arrive before setPanes has given the panes.
  if (!sidebar_) return;
  const int h = height();
  if (narrow_) {
    // 85% of a window 300 pixels wide is 255; from 306 pixels up the 260 applies. setDrawerOpen
    // repeats this sum and has to agree with it.
    const int drawerWidth = std::min(kDrawerWidth, static_cast<int>(width() * 0.85));
    // A running slide owns the position, so just the size may change here.
    if (slide_->state() != QAbstractAnimation::Running) {
      sidebar_->setGeometry(drawerOpen_ ? 0 : kDrawerHiddenX, 0, drawerWidth, h);
    } else {
      sidebar_->resize(drawerWidth, h);
    }
    // A closing drawer stays visible until the slide has finished.
    sidebar_->setVisible(drawerOpen_ || slide_->state() == QAbstractAnimation::Running);
    list_->setGeometry(0, 0, layout_.list, h);
    pane_->setGeometry(layout_.list, 0, std::max(0, width() - layout_.list), h);
    sideSeparator_->hide();
    scrim_->setGeometry(rect());
    scrim_->setVisible(drawerOpen_);
  } else {
    sidebar_->setGeometry(0, 0, layout_.side, h);
    sidebar_->show();
    list_->setGeometry(layout_.side, 0, layout_.list, h);
    const int paneX = layout_.side + layout_.list;
    pane_->setGeometry(paneX, 0, std::max(0, width() - paneX), h);
    // The 9 pixels straddle the column edge: a side of 224 puts them at 220 to 228.
    sideSeparator_->setGeometry(layout_.side - 4, 0, 9, h);
    sideSeparator_->show();
    scrim_->hide();
  }
  listSeparator_->setGeometry((narrow_ ? 0 : layout_.side) + layout_.list - 4, 0, 9, h);
  sideSeparator_->raise();
  listSeparator_->raise();
  // Raised last and in this order, so the scrim covers the separators and the drawer lies above
  // the scrim.
  if (narrow_) {
    scrim_->raise();
    sidebar_->raise();
  }
}

void MainLayout::setDrawerOpen(bool open, bool focusToggle) {
  if (open && !narrow_) return;
  if (open == drawerOpen_) return;
  drawerOpen_ = open;
  toggle_->setOn(open);
  // Takes the covered panes out of reach of mouse and Tab while the drawer is open. On closing
  // they are enabled before the focus moves at the end, since a disabled widget cannot take it.
  list_->setEnabled(!open);
  pane_->setEnabled(!open);
  listSeparator_->setEnabled(!open);
  if (narrow_ && sidebar_) {
    const int drawerWidth = std::min(kDrawerWidth, static_cast<int>(width() * 0.85));
    sidebar_->resize(drawerWidth, height());
    sidebar_->show();
    slide_->stop();
    slide_->setStartValue(QPoint(open ? kDrawerHiddenX : 0, 0));
    slide_->setEndValue(QPoint(open ? 0 : kDrawerHiddenX, 0));
    slide_->start();
    // The place() at the end of the slide hides a closed drawer. UniqueConnection keeps repeated
    // opening from adding further calls.
    connect(slide_, &QAbstractAnimation::finished, this, &MainLayout::place, Qt::UniqueConnection);
  }
  place();
  if (open) {
    if (drawerFocus_) {
      drawerFocus_();
    } else if (sidebar_) {
      // Without a drawerFocus_ handler the first focusable widget found in the sidebar is used.
      const auto children = sidebar_->findChildren<QWidget*>();
      const auto first =
          std::find_if(children.begin(), children.end(), [this](QWidget* w) { return isFocusable(w, sidebar_); });
      if (first != children.end()) (*first)->setFocus(Qt::PopupFocusReason);
    }
  } else if (focusToggle && toggle_->isVisible()) {
    toggle_->setFocus(Qt::OtherFocusReason);
  }
}

void MainLayout::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void MainLayout::keyPressEvent(QKeyEvent* event) {
  // With the drawer closed Escape passes on like other keys.
  if (event->key() == Qt::Key_Escape && drawerOpen_) {
    setDrawerOpen(false);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kn::ui

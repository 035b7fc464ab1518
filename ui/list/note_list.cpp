/*
 * Shows one column of notes or trash entries: a header with title, buttons and search field, and
 * below it either the row view or a panel for an empty list. Selection, search text, scope, sort
 * and language are gathered in params_; a change that matters ends in restartQuery, whose live
 * query delivers to showAnswer, which swaps the model's rows. The view turns keys and clicks into
 * signals with row numbers, and the column turns those into cursor moves, open requests and menus.
 * Changes to items run off the GUI thread through the repository and end in app_.bump() or an
 * error toast. The cursor is held as an item id, not a row, so it can be found again after the
 * rows are replaced.
 */
#include "ui/list/note_list.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "i18n/desktop_text.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/eliding_label.h"
#include "ui/dialogs/icon_button.h"
#include "ui/dialogs/icons.h"
#include "ui/dialogs/modal.h"
#include "ui/list/list_header.h"
#include "ui/list/list_text.h"
#include "ui/list/note_list_model.h"
#include "ui/list/notebook_picker.h"
#include "ui/list/screen_text.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/trash_toast.h"
#include "ui/theme/theme.h"

namespace kn::ui {

namespace {

// Each change of the search text restarts this wait, so letters typed 50 ms apart lead to one
// query, 120 ms after the last of them.
constexpr int kDebounceMs = 120;

// Accepts null, so the result of rowAt can be passed straight in. A note lying in the trash counts
// as a note too; a trashed notebook does not and therefore cannot be opened.
bool isNote(const ListRow* row) { return row && row->kind != ListRow::Kind::TrashNotebook; }

// An empty text or button leaves out that part together with the spacing above it. The click is
// connected with the panel itself as context, so the connection goes away when refreshEmptyState
// deletes the panel.
QWidget* emptyStateWidget(std::string_view icon, const QString& bold, const QString& text, const QString& button,
                          std::function<void()> onButton, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(32, 56, 32, 56);
  layout->setSpacing(0);
  // Kept at the top by a stretch under it, not by the layout's alignment: an aligned layout
  // gets the height of its size hint, reckoned for the text's preferred width, and a text
  // that wraps into more lines at the real width loses the last ones.
  auto* glyph = new Icon(icon, 32, box);
  glyph->setProperty("knText", "faint");
  layout->addWidget(glyph, 0, Qt::AlignHCenter);
  layout->addSpacing(14);
  // Wrapped labels take the full width of their row: a layout alignment would give them only
  // their preferred width while the row's height is reckoned for the full one, losing lines.
  auto* title = new QLabel(bold, box);
  title->setObjectName(QStringLiteral("emptyTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
  title->setAlignment(Qt::AlignHCenter);
  title->setWordWrap(true);
  layout->addWidget(title);
  if (!text.isEmpty()) {
    layout->addSpacing(6);
    auto* line = new QLabel(text, box);
    line->setObjectName(QStringLiteral("emptyText"));
    line->setProperty("knText", "muted");
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    line->setMaximumWidth(280);
    // Expanding lets the label claim the width first, up to its maximum of 280, and the Minimum
    // spacers take the rest.
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred between two spacers, which share only what is left beyond the 280 pixels.
    auto* row = new QHBoxLayout;
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    row->addWidget(line);
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    layout->addLayout(row);
  }
  if (!button.isEmpty()) {
    layout->addSpacing(14);
    auto* action = new QPushButton(button, box);
    setButtonKind(action, ButtonKind::Primary);
    QObject::connect(action, &QPushButton::clicked, box, std::move(onButton));
    layout->addWidget(action, 0, Qt::AlignHCenter);
  }
  layout->addStretch(1);
  return box;
}

}  // namespace

// ---- the view

NoteListView::NoteListView(NoteRowDelegate* delegate, QWidget* parent) : QListView(parent), delegate_(delegate) {
  setItemDelegate(delegate);
  // The view measures one row and uses that height for the whole list, which keeps long lists
  // quick. The delegate must therefore give every row the same height at any one time.
  setUniformItemSizes(true);
  // The cursor is the view's current index, not a selection; the column sets it with NoUpdate
  // throughout.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  // Without tracking, move events come only while a button is held, and the hover would not follow
  // the pointer.
  setMouseTracking(true);
  setViewportMargins(0, 6, 0, 12);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

// Keys without a list meaning go on to QListView. The auto-repeat flag travels with the action
// because onKey treats a held trash key differently from a held arrow.
void NoteListView::keyPressEvent(QKeyEvent* event) {
  const ListKey action = listKeyAction(event->key(), event->modifiers());
  if (action == ListKey::None) {
    QListView::keyPressEvent(event);
    return;
  }
  event->accept();
  emit keyAction(action, event->isAutoRepeat());
}

void NoteListView::mousePressEvent(QMouseEvent* event) {
  // The row opens on release; the press only takes the focus.
  setFocus(Qt::MouseFocusReason);
  // QListView's own handler is not called, so a press does not move the current index.
  event->accept();
}

// The row is the one under the pointer at release. Trash buttons painted inside the row are tested
// first and end the handling, so a click on one does not open the row as well.
void NoteListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  const TrashButton button = delegate_->buttonAt(visualRect(index), event->position().toPoint());
  if (button != TrashButton::None) {
    emit trashButtonClicked(index.row(), button);
    return;
  }
  emit rowClicked(index.row());
}

void NoteListView::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  setHovered(index.isValid() ? index.row() : -1);
  QListView::mouseMoveEvent(event);
}

void NoteListView::leaveEvent(QEvent* event) {
  setHovered(-1);
  QListView::leaveEvent(event);
}

// A menu asked for by key has no meaningful pointer position, so it takes the current row and
// opens at the middle of that row. With no valid row nothing is emitted.
void NoteListView::contextMenuEvent(QContextMenuEvent* event) {
  QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
  if (!index.isValid()) return;
  const QPoint global = event->reason() == QContextMenuEvent::Mouse
                            ? event->globalPos()
                            : viewport()->mapToGlobal(visualRect(index).center());
  emit menuRequested(index.row(), global);
}

void NoteListView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    delegate_->sizeHint({}, {});
    // Row positions were worked out with the old font's heights, so the rows are laid out again.
    doItemsLayout();
  }
  QListView::changeEvent(event);
}

// A row of -1 means that nothing is hovered. The whole viewport is repainted because two rows can
// change their look: the one left and the one entered.
void NoteListView::setHovered(int row) {
  delegate_->setHoveredRow(row);
  viewport()->update();
}

// ---- the column

NoteList::NoteList(AppContext& app, ModalStack& modals, QWidget* drawerToggle, QWidget* parent)
    : QWidget(parent), app_(app), modals_(modals) {
  setProperty("knRole", "list");
  setAttribute(Qt::WA_StyledBackground);
  // The sort is read from the preferences here and afterwards kept up to date by the prefsChanged
  // handler; restartQuery refreshes the language and the scope but not the sort.
  params_.sort = app_.prefs().sort;
  params_.language = app_.texts().language();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Runs before the other widgets are added, so the header comes first in the column.
  buildHeader(drawerToggle);

  trashNote_ = new QLabel(this);
  trashNote_->setProperty("knText", "muted");
  trashNote_->setWordWrap(true);
  trashNote_->setContentsMargins(20, 10, 16, 2);
  trashNote_->setStyleSheet(QStringLiteral("font-size: 12px;"));
  trashNote_->hide();
  layout->addWidget(trashNote_);
  app_.withTexts(trashNote_, [this] { trashNote_->setText(screenText(app_.texts(), "trash.header")); });

  stack_ = new QStackedWidget(this);
  model_ = new NoteListModel(this);
  delegate_ = new NoteRowDelegate(app_.theme(), this);
  view_ = new NoteListView(delegate_, stack_);
  view_->setModel(model_);
  emptyState_ = new QWidget(stack_);
  new QVBoxLayout(emptyState_);
  emptyState_->layout()->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(view_);
  stack_->addWidget(emptyState_);
  layout->addWidget(stack_, 1);

  connect(view_, &NoteListView::keyAction, this, &NoteList::onKey);
  // The cursor moves with opening switched off and openRow then sends the request, so a click
  // gives one openRequested, marked as a click.
  connect(view_, &NoteListView::rowClicked, this, [this](int row) {
    moveCursorTo(row, false);
    openRow(row, OpenHow::Click);
  });
  // The view does not emit this signal for TrashButton::None, so whatever is not Restore means
  // delete forever.
  connect(view_, &NoteListView::trashButtonClicked, this, [this](int row, TrashButton button) {
    button == TrashButton::Restore ? restoreEntry(row) : askDeleteForever(row);
  });
  connect(view_, &NoteListView::menuRequested, this, &NoteList::showRowMenu);
  // The signal carries the whole set of preferences; a query is restarted only if the sort among
  // them differs.
  connect(&app_, &AppContext::prefsChanged, this, [this](const UiPrefs& prefs) {
    if (prefs.sort == params_.sort) return;
    params_.sort = prefs.sort;
    restartQuery();
  });
  connect(&app_.theme(), &Theme::changed, view_->viewport(), qOverload<>(&QWidget::update));
  // Rows carry dates and trash lines in the interface language: derive them again.
  connect(&app_, &AppContext::languageChanged, this, [this] { restartQuery(false); });
  // An empty list of all notes reads as loading while an account's sync runs.
  connect(&app_, &AppContext::syncStatusChanged, this, &NoteList::refreshEmptyState);
  connect(&app_, &AppContext::accountChanged, this, &NoteList::refreshEmptyState);

  debounce_.setSingleShot(true);
  debounce_.setInterval(kDebounceMs);
  // Texts are compared trimmed: going from "tea" to "tea " gives the same query, and nothing is
  // restarted.
  connect(&debounce_, &QTimer::timeout, this, [this] {
    const std::string next = search_->text().trimmed().toStdString();
    if (next == params_.query) return;
    params_.query = next;
    restartQuery();
  });
  // Has to stay last: it refreshes the header at once, which reads model_ and view_ as well as the
  // header's widgets.
  restartQuery();
}

NoteList::~NoteList() = default;

void NoteList::buildHeader(QWidget* drawerToggle) {
  auto* header = new QWidget(this);
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(16, 14, 12, 10);
  column->setSpacing(10);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(4);
  // The toggle comes from the caller and is reparented into the header. It must stay the first
  // item of this row, because placeEmptyTrash reads item 0 to learn where the title starts.
  drawerToggle->setParent(header);
  titleRow->addWidget(drawerToggle);
  title_ = new ElidingLabel(QString(), header);
  title_->setObjectName(QStringLiteral("listTitle"));
  title_->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
  title_->setMinimumWidth(40);
  title_->setFixedHeight(28);
  // With an ignored width hint a long title is cut with an ellipsis instead of pushing the buttons
  // out; the minimum of 40 still holds.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  titleRow->addWidget(title_, 1);
  sort_ = new IconButton(app_.theme(), "sort", QString(), {}, header);
  connect(sort_, &QAbstractButton::clicked, this, [this] { showSortMenu(QCursor::pos()); });
  titleRow->addWidget(sort_);
  newNote_ = new IconButton(app_.theme(), "newNote", QString(),
                            {.hotkey = QString::fromStdString(i18n::shortcutText("⌘N"))}, header);
  connect(newNote_, &QAbstractButton::clicked, this, &NoteList::newNoteRequested);
  titleRow->addWidget(newNote_);
  emptyTrash_ = new QPushButton(header);
  setButtonKind(emptyTrash_, ButtonKind::Link);
  connect(emptyTrash_, &QPushButton::clicked, this, &NoteList::askEmptyTrash);
  titleRow->addWidget(emptyTrash_);
  column->addLayout(titleRow);
  titleRow_ = titleRow;
  // This second row starts empty and receives the button only when it does not fit beside the
  // title.
  emptyTrashRow_ = new QHBoxLayout;
  column->addLayout(emptyTrashRow_);
  // The filter reports resizes of the header, on which the place of the empty-trash button
  // depends.
  header->installEventFilter(this);
  header_ = header;

  searchRow_ = new QWidget(header);
  auto* searchLayout = new QHBoxLayout(searchRow_);
  searchLayout->setContentsMargins(0, 0, 0, 0);
  search_ = new QLineEdit(searchRow_);
  search_->setFixedHeight(30);
  search_->setClearButtonEnabled(false);
  searchLayout->addWidget(search_);
  auto* glyph = new Icon("search", 15, search_);
  glyph->setProperty("knText", "muted");
  // The glyph lies over the field, from x 9 to 24. The text starts at 30 because of the padding
  // set in applyLook, so the two do not overlap.
  glyph->move(9, 7);
  clear_ = new IconButton(app_.theme(), "close", QString(), {.size = 22}, search_);
  clear_->hide();
  connect(clear_, &QAbstractButton::clicked, this, [this] {
    search_->clear();
    search_->setFocus();
  });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    clear_->setVisible(!text.isEmpty());
    // The button is 22 wide and keeps 4 pixels from the right edge: in a field 300 wide it sits at
    // 274 and ends at 296. It is outside any layout, so a resize has to place it again in
    // eventFilter.
    clear_->move(search_->width() - 26, 4);
    // Listeners get the raw text at once on each change, while the list itself waits for the timer
    // and uses the trimmed text.
    emit queryChanged(text);
    debounce_.start();
  });
  search_->installEventFilter(this);
  column->addWidget(searchRow_);

  scopeRow_ = new QWidget(header);
  auto* scopeLayout = new QHBoxLayout(scopeRow_);
  scopeLayout->setContentsMargins(0, 0, 0, 0);
  scopeLayout->setSpacing(6);
  auto* scopeLabel = new QLabel(scopeRow_);
  scopeLabel->setProperty("knText", "muted");
  scopeLabel->setStyleSheet(QStringLiteral("font-size: 12px;"));
  scopeLayout->addWidget(scopeLabel);
  scopeHere_ = new QPushButton(scopeRow_);
  scopeAll_ = new QPushButton(scopeRow_);
  for (QPushButton* button : {scopeHere_, scopeAll_}) {
    button->setCheckable(true);
    button->setFixedHeight(22);
    button->setProperty("knKind", "segment");
    scopeLayout->addWidget(button, 1);
  }
  // A click toggles a checkable button by itself; setSearchEverywhere then sets both from params_,
  // so exactly one of the pair ends up checked.
  connect(scopeHere_, &QPushButton::clicked, this, [this] { setSearchEverywhere(false); });
  connect(scopeAll_, &QPushButton::clicked, this, [this] { setSearchEverywhere(true); });
  column->addWidget(scopeRow_);
  app_.withTexts(this, [this, scopeLabel] {
    const i18n::Texts& texts = app_.texts();
    sort_->setLabel(screenText(texts, "list.sort"));
    newNote_->setLabel(screenText(texts, "list.newNote"));
    emptyTrash_->setText(screenText(texts, "trash.emptyLabel"));
    search_->setPlaceholderText(screenText(texts, "search.placeholder"));
    search_->setAccessibleName(screenText(texts, "list.search"));
    search_->setToolTip(screenText(texts, "list.search") + QStringLiteral(" (") +
                        QString::fromStdString(i18n::shortcutText("⌘F")) + QStringLiteral(")"));
    clear_->setLabel(screenText(texts, "list.clearSearch"));
    scopeLabel->setText(screenText(texts, "list.scopeLabel"));
    scopeHere_->setText(screenText(texts, "list.scopeHere"));
    scopeAll_->setText(screenText(texts, "list.scopeAll"));
    scopeAll_->setToolTip(screenText(texts, "list.scopeAllHint"));
  });

  // The cast relies on the constructor having installed a QVBoxLayout before calling buildHeader.
  auto* outer = static_cast<QVBoxLayout*>(layout());
  outer->addWidget(header);
  auto* rule = new QFrame(this);
  rule->setProperty("knRole", "rule");
  outer->addWidget(rule);

  // The style sheets hold colours as plain text and do not follow the palette, so they are built
  // again on each theme change.
  auto applyLook = [this] {
    const ThemePalette& palette = app_.theme().palette();
    // The focused field gets a 2 pixel border and 2 pixels less padding on each side: 28 + 2
    // equals the 30 of the unfocused state, so the text does not shift when focus comes or goes.
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 8px;"
                       " padding: 0 28px 0 30px; }"
                       "QLineEdit:focus { background: %2; border: 2px solid %3;"
                       " padding: 0 26px 0 28px; }")
            .arg(styleColor(palette.hover), styleColor(palette.surface), styleColor(palette.accent)));
    scopeRow_->setStyleSheet(QStringLiteral("QPushButton { font-size: 12px; padding: 0 8px; min-height: 0;"
                                            " border-radius: 6px; }"
                                            "QPushButton:checked { background: %1; color: %2; border-color: %1; }")
                                 .arg(styleColor(palette.accentSoft), styleColor(palette.accent)));
  };
  applyLook();
  connect(&app_.theme(), &Theme::changed, this, applyLook);
}

// Handles Escape and Down typed in the search field, and resizes of the field and the header. Only
// the two keys are swallowed; resize events are acted on and passed along.
bool NoteList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Escape is taken only while there is text to clear. In an empty field it goes on, so it can
    // still have its usual effect elsewhere.
    if (key->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
      search_->clear();
      return true;
    }
    // Arrow keys can carry the keypad modifier, on macOS for instance, so it is masked out before
    // testing for a plain Down.
    if (key->key() == Qt::Key_Down && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      // Leaving the field for the list resumes at the cursor, else at the open note, else at the
      // first row. In an empty list the row stays -1: focus does not move, but the key is still
      // swallowed.
      int row = model_->indexOf(cursorId_);
      if (row < 0 && openNote_) row = model_->indexOf(QString::fromStdString(*openNote_));
      if (row < 0) row = model_->rowCount() > 0 ? 0 : -1;
      if (row >= 0) {
        view_->setFocus(Qt::TabFocusReason);
        moveCursorTo(row, true);
      }
      return true;
    }
  }
  if (watched == search_ && event->type() == QEvent::Resize) clear_->move(search_->width() - 26, 4);
  if (watched == header_ && event->type() == QEvent::Resize) placeEmptyTrash();
  return QWidget::eventFilter(watched, event);
}

void NoteList::setSelection(const Selection& selection) {
  if (selection == params_.selection) return;
  const bool wasTrash = inTrash();
  params_.selection = selection;
  // Until the new selection is answered, refreshEmptyState must not judge it empty from the rows
  // and context of the old one.
  answered_ = false;
  // Trash rows are taller. Laying out the rows shown until the answer comes costs tens of
  // milliseconds on a large list, so only when their height changes.
  if (inTrash() != wasTrash) {
    delegate_->setTrash(inTrash());
    view_->doItemsLayout();
  }
  restartQuery();
}

// Moves the cursor along with the open note but emits nothing, so the owner can call it in reply
// to openRequested without a loop. Without an id the mark of the open note is cleared and the
// cursor stays where it was.
void NoteList::setOpenNote(const std::optional<std::string>& id) {
  openNote_ = id;
  delegate_->setOpenId(id ? QString::fromStdString(*id) : QString());
  if (id) {
    const int row = model_->indexOf(QString::fromStdString(*id));
    // Stored even if the note is not among the rows yet: showAnswer looks the id up again when the
    // next rows arrive.
    cursorId_ = QString::fromStdString(*id);
    if (row >= 0) {
      view_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::NoUpdate);
      view_->scrollTo(model_->index(row));
    }
  }
  view_->viewport()->update();
}

void NoteList::setQuery(const QString& query) {
  if (search_->text() == query) return;
  // setText runs the textChanged handler, which emits queryChanged and starts the timer. The timer
  // can therefore be stopped only after this call, not before it.
  search_->setText(query);
  // A query set from outside applies at once.
  debounce_.stop();
  const std::string next = query.trimmed().toStdString();
  if (next != params_.query) {
    params_.query = next;
    restartQuery();
  }
}

QString NoteList::query() const { return search_->text(); }

void NoteList::focusSearch() {
  if (inTrash()) return;
  search_->setFocus(Qt::ShortcutFocusReason);
  // The old text is selected so that typing replaces it.
  search_->selectAll();
}

void NoteList::setSearchEverywhere(bool everywhere) {
  // everywhere_ remembers what the user chose, params_.everywhere what is in force. The choice
  // takes effect only while params_.scoped() holds, and restartQuery combines the two again each
  // time, so the choice outlives a visit to an unscoped list.
  everywhere_ = everywhere;
  const bool effective = params_.scoped() && everywhere;
  if (effective != params_.everywhere || !params_.scoped()) {
    params_.everywhere = effective;
    restartQuery();
  }
  // Needed even when no query was restarted: a click on the button already checked has just
  // unchecked it, and this sets it back.
  refreshHeader();
}

void NoteList::restartQuery(bool firstPage) {
  // Must come before refreshHeader, which sets the scope buttons from this value.
  params_.everywhere = params_.scoped() && everywhere_;
  params_.language = app_.texts().language();
  // Used up by the first answer, so later answers of the same live query, after a change of data,
  // leave the scroll position alone.
  toTop_ = firstPage;
  refreshHeader();
  core::Repository& repo = app_.repo();
  using Rows = LiveQuery<std::shared_ptr<ListAnswer>>;
  // Replacing the pointer drops the previous live query. The parameters are copied into the new
  // one, so later changes to params_ have no effect on it until the next restart.
  rows_ = std::make_unique<Rows>(
      &app_, &AppContext::versionChanged, this,
      Rows::StagedQuery([&repo, p = params_, firstPage](const Rows::Early& early) {
        // The early page is skipped when the caller wants the scroll kept, as after a language
        // change: a short page shown first could not hold a position far down the list.
        if (!firstPage || !early.wanted()) return queryList(repo, p);
        return queryList(repo, p, [&early](std::shared_ptr<ListAnswer> page) { early(std::move(page)); });
      }),
      [this](const std::shared_ptr<ListAnswer>& answer) { showAnswer(*answer); },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteList::showAnswer(ListAnswer& answer) {
  answered_ = true;
  // Counts full answers only; an early page is a preview of the answer that follows it.
  if (!answer.firstPage) ++answers_;
  lastStoreMs_ = answer.storeMs;
  lastDeriveMs_ = answer.deriveMs;
  context_ = answer.context;
  const bool hadFocus = view_->hasFocus();
  // Moves the rows out, so the answer is spent afterwards. The context is stored before this
  // because the header and the empty state read it together with the new row count.
  model_->setRows(std::move(answer.rows));
  // A reset keeps the scroll of the rows replaced; a new list's best rows are at its top.
  // The full answer after a first page keeps where the first page was scrolled to.
  if (toTop_) view_->scrollToTop();
  toTop_ = false;
  int row = -1;
  // A pending neighbour takes precedence over the cursor. If an early page does not contain it,
  // the id is kept and the full answer tries again; meanwhile the cursor's own row is used if it
  // is listed.
  if (!pendingFocus_.isEmpty()) {
    row = model_->indexOf(pendingFocus_);
    if (row >= 0) {
      cursorId_ = pendingFocus_;
      pendingFocus_.clear();
    }
  }
  if (row < 0 && !cursorId_.isEmpty()) row = model_->indexOf(cursorId_);
  if (row >= 0) {
    view_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::NoUpdate);
    if (hadFocus) view_->setFocus();
  }
  refreshHeader();
  refreshEmptyState();
  emit rowsShown();
}

QString NoteList::headerTitle() const { return title_->fullText(); }

// The layouts themselves hold this state: indexOf gives -1 when the button is not in the title
// row, so no separate flag can get out of step.
bool NoteList::emptyTrashBesideTitle() const { return titleRow_->indexOf(emptyTrash_) >= 0; }

void NoteList::placeEmptyTrash() {
  // Beside the title while the whole title fits next to it; under it otherwise, so that a
  // long label ("Очистить корзину") does not leave the title a letter and an ellipsis.
  const QMargins margins = header_->layout()->contentsMargins();
  const int room = header_->width() - margins.left() - margins.right();
  const QLayoutItem* toggle = titleRow_->itemAt(0);
  // A hidden toggle makes its layout item empty, and the title then starts at the left margin.
  const int titleStart = toggle->isEmpty() ? 0 : toggle->sizeHint().width() + titleRow_->spacing();
  // Example: a header 300 wide with margins 16 and 12 leaves 272. With a toggle of 28 the title
  // starts at 32; a title of 120, a gap of 4 and a button of 130 reach 286, so the button goes
  // under the title.
  const bool beside =
      titleStart + title_->sizeHint().width() + titleRow_->spacing() + emptyTrash_->sizeHint().width() <= room;
  // Indents the second row so that the button lines up with the start of the title.
  emptyTrashRow_->setContentsMargins(titleStart, 0, 0, 0);
  // Moving the button only when its place changes spares the layouts needless work on each resize
  // step.
  if (beside == emptyTrashBesideTitle()) return;
  (beside ? emptyTrashRow_ : titleRow_)->removeWidget(emptyTrash_);
  if (beside) {
    titleRow_->addWidget(emptyTrash_);
  } else {
    emptyTrashRow_->addWidget(emptyTrash_, 0, Qt::AlignLeft);
  }
}

void NoteList::refreshHeader() {
  const bool hasRows = model_->rowCount() > 0;
  // This also runs before an answer is in, so the context and the row count may still belong to
  // the previous list.
  const ListHeader header = listHeader(app_.texts(), params_, context_, hasRows, !search_->text().trimmed().isEmpty());
  title_->setFullText(header.title);
  view_->setAccessibleName(header.title);
  sort_->setVisible(header.sort);
  newNote_->setVisible(header.newNote);
  emptyTrash_->setVisible(header.emptyTrash);
  searchRow_->setVisible(header.search);
  scopeRow_->setVisible(header.scope);
  scopeHere_->setChecked(!params_.everywhere);
  scopeAll_->setChecked(params_.everywhere);
  // Without a hint the button keeps the tooltip it had.
  if (!header.scopeHereHint.isEmpty()) scopeHere_->setToolTip(header.scopeHereHint);
  trashNote_->setVisible(header.trashNote);
  // Comes last because it measures the title, the toggle and the button, and the title has just
  // been set.
  placeEmptyTrash();
}

void NoteList::refreshEmptyState() {
  // The panel is the only direct child widget, so deleting one is enough to keep a single panel.
  // The search is limited to direct children because the labels and the button sit deeper.
  if (auto* old = emptyState_->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
  emptyTitle_.clear();
  // Before the first answer the rows say nothing about the list, so the view is shown, not the
  // panel. The title is cleared above, so emptyStateTitle is empty whenever the view is in front.
  if (!answered_ || model_->rowCount() > 0) {
    stack_->setCurrentWidget(view_);
    return;
  }
  const bool firstSync = app_.hasAccount() && app_.syncStatus().phase == sync::SyncPhase::Syncing;
  const ListEmptyState state = listEmptyState(app_.texts(), params_, context_, firstSync);
  emptyTitle_ = state.title;
  emptyState_->layout()->addWidget(emptyStateWidget(
      state.icon, state.title, state.text, state.button, [this] { setSearchEverywhere(true); }, emptyState_));
  stack_->setCurrentWidget(emptyState_);
}

QString NoteList::emptyStateTitle() const { return emptyTitle_; }

// ---- keys and cursor

void NoteList::onKey(ListKey action, bool repeated) {
  const int count = model_->rowCount();
  // Gives -1 when the item under the cursor is no longer listed; the view's current row then
  // stands in for it in the cases below.
  const int cursor = model_->indexOf(cursorId_);
  const int focused = view_->currentIndex().isValid() ? view_->currentIndex().row() : -1;
  switch (action) {
    case ListKey::None:
      return;
    case ListKey::Open: {
      const int row = cursor >= 0 ? cursor : focused;
      if (row >= 0) openRow(row, OpenHow::Enter);
      return;
    }
    case ListKey::Trash: {
      // After a note is trashed the cursor moves to its neighbour, so a held key would otherwise
      // clear the list note by note.
      if (repeated) return;
      const int row = cursor >= 0 ? cursor : focused;
      const ListRow* entry = model_->rowAt(row);
      if (!entry) return;
      if (inTrash()) {
        askDeleteForever(row);
      } else {
        trashNote(entry->id, true);
      }
      return;
    }
    default: {
      // A negative target means there is nowhere to move. Otherwise the cursor moves and the note
      // under it opens, so walking with the arrows also leafs through the notes.
      const int target = listMoveTarget(action, cursor, focused, count);
      if (target >= 0) moveCursorTo(target, true);
      return;
    }
  }
}

// A row outside the list is ignored. With open set the note is requested as well, unless it is
// already the open one or the row is a trashed notebook.
void NoteList::moveCursorTo(int row, bool open) {
  const ListRow* entry = model_->rowAt(row);
  if (!entry) return;
  cursorId_ = entry->id;
  const QModelIndex index = model_->index(row);
  view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  view_->scrollTo(index, QAbstractItemView::EnsureVisible);
  if (!view_->hasFocus()) view_->setFocus(Qt::OtherFocusReason);
  if (open && isNote(entry) && (!openNote_ || QString::fromStdString(*openNote_) != entry->id)) {
    emit openRequested(entry->id, OpenHow::Key);
  }
}

void NoteList::openRow(int row, OpenHow how) {
  const ListRow* entry = model_->rowAt(row);
  if (!isNote(entry)) return;
  // Enter on a note that is already open moves on into the editor; a click on it still sends an
  // ordinary open request.
  if (how == OpenHow::Enter && openNote_ && QString::fromStdString(*openNote_) == entry->id) {
    emit enterEditorRequested();
    return;
  }
  emit openRequested(entry->id, how);
}

// ---- actions

void NoteList::toast(const QString& text, std::optional<ToastAction> action) {
  app_.toast(text, {.error = false, .action = std::move(action)});
}

void NoteList::fail(std::exception_ptr failure) { app_.errorToast(app_.messageOf(failure)); }

// Picks the item that takes over the cursor once this row is gone: the one below, else the one
// above, else an empty id. Of A, B and C, removing B gives C and removing C gives B. For row -1
// the result is the first row.
QString NoteList::neighbourOf(int row) const {
  if (const ListRow* next = model_->rowAt(row + 1)) return next->id;
  if (const ListRow* previous = row > 0 ? model_->rowAt(row - 1) : nullptr) return previous->id;
  return {};
}

void NoteList::trashNote(const QString& id, bool fromKeyboard) {
  // Only one move runs at a time. The flag has to be cleared on all three ways out, namely
  // success, a failed move and a failed flush; otherwise no note could be trashed from then on.
  if (moving_) return;
  moving_ = true;
  // Taken now, while the note is still listed; by the time the move is done the rows may have been
  // replaced.
  const QString neighbour = neighbourOf(model_->indexOf(id));
  core::Repository& repo = app_.repo();
  const std::string noteId = id.toStdString();
  QPointer<NoteList> self(this);
  // The move starts only after the outstanding flushes have settled, and a failed flush leaves the
  // note where it is.
  whenSettled(
      app_.flushes().flushAll(), this,
      [this, &repo, noteId, id, neighbour, fromKeyboard] {
        runOffGui(
            this, [&repo, noteId] { return repo.moveToTrash(noteId); },
            [this, id, neighbour, fromKeyboard](const core::TrashResult& result) {
              moving_ = false;
              // From the keyboard the cursor goes to the neighbour and opens it, so work goes on
              // from there. From the menu, or when no neighbour is left, the owner is told that
              // the note is gone.
              if (fromKeyboard && !neighbour.isEmpty()) {
                // The rows shown now still include the trashed note, so the neighbour is
                // remembered for the next answer besides being moved to at once. This precedes
                // bump() so that the id is in place when new rows arrive.
                pendingFocus_ = neighbour;
                const int next = model_->indexOf(neighbour);
                if (next >= 0) moveCursorTo(next, true);
              } else {
                emit noteGone(id);
                if (fromKeyboard) focusSearch();
              }
              app_.bump();
              toastTrashed(app_, screenText(app_.texts(), "ed.movedToTrash"), result);
            },
            [this](std::exception_ptr failure) {
              moving_ = false;
              fail(failure);
            });
      },
      [this](std::exception_ptr failure) {
        moving_ = false;
        fail(failure);
      });
}

// The row is not edited here; success only bumps, and the model changes with a later answer.
void NoteList::setPinned(const QString& id, bool pinned) {
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, id = id.toStdString(), pinned] { return repo.setPinned(id, pinned); },
      [this](const core::Item&) { app_.bump(); }, [this](std::exception_ptr failure) { fail(failure); });
}

// Works in three steps: the notebook tree is read off the GUI thread, the picker asks, and the
// answer is written by a second call off the GUI thread. The patch sets notebookId alone, and a
// failure in either call ends in a toast.
void NoteList::pickNotebook(const QString& id) {
  core::Repository& repo = app_.repo();
  QPointer<NoteList> self(this);
  runOffGui(
      this, [&repo] { return repo.notebookTree(); },
      [this, &repo, id](const std::vector<core::NotebookNode>& tree) {
        NotebookPicker::ask(modals_, app_.texts(), tree, [this, &repo, id](const std::optional<std::string>& notebook) {
          core::NotePatch patch;
          patch.notebookId = notebook;
          runOffGui(
              this, [&repo, id = id.toStdString(), patch] { return repo.updateNote(id, patch); },
              [this](const core::Item&) { app_.bump(); }, [this](std::exception_ptr failure) { fail(failure); });
        });
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteList::restoreEntry(int row) {
  const ListRow* entry = model_->rowAt(row);
  if (!entry) return;
  // Kind and id are copied before the work starts, because the entry belongs to the model and may
  // be replaced before the result comes back.
  const bool notebook = entry->kind == ListRow::Kind::TrashNotebook;
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, id = entry->id.toStdString()] { return repo.restore(id); },
      [this, notebook](const std::vector<core::ItemId>&) {
        app_.bump();
        toast(screenText(app_.texts(), notebook ? "trash.restored" : "trash.restoredNote"));
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteList::askDeleteForever(int row) {
  const ListRow* entry = model_->rowAt(row);
  if (!entry) return;
  const i18n::Texts& texts = app_.texts();
  // Id and neighbour are taken when the question is asked, since the rows can change while the
  // dialog is open and the row number would then point to another entry.
  const QString id = entry->id;
  const QString neighbour = neighbourOf(row);
  // A titled entry is named on a line of its own above the question; the clause of the
  // question stays the one sentence the texts offer.
  QString body =
      screenText(texts, "trash.deleteBody", {{"what", screenText(texts, "trash.noteWillDelete").toStdString()}});
  if (!entry->storedTitleEmpty) body = quotedTitle(texts.language(), entry->title) + QStringLiteral("\n") + body;
  core::Repository& repo = app_.repo();
  QPointer<NoteList> self(this);
  ConfirmDialog::ask(modals_, {.title = screenText(texts, "trash.deleteTitle"),
                               .text = body,
                               .confirmLabel = screenText(texts, "trash.deleteForever"),
                               .danger = true,
                               .focusCancel = true,
                               .lockExempt = false,
                               .onConfirm =
                                   [self, &repo, id, neighbour] {
                                     // The dialog belongs to the modal stack, so the column may be
                                     // gone by the time the user confirms; nothing is deleted
                                     // then.
                                     if (self) {
                                       runOffGui(
                                           self.data(),
                                           [&repo, id = id.toStdString()] { return repo.deleteForever(id); },
                                           [self, id, neighbour](std::int64_t) {
                                             emit self->noteGone(id);
                                             // Unlike trashNote, this moves the cursor without
                                             // opening the neighbour.
                                             if (!neighbour.isEmpty()) {
                                               self->pendingFocus_ = neighbour;
                                               const int next = self->model_->indexOf(neighbour);
                                               if (next >= 0) self->moveCursorTo(next, false);
                                             }
                                             self->app_.bump();
                                           },
                                           [self](std::exception_ptr failure) { self->fail(failure); });
                                     }
                                     // The future is already finished, so the dialog is not held
                                     // up by the deletion; a failure shows later as a toast.
                                     return QtFuture::makeReadyFuture();
                                   },
                               .onClose = {}});
}

void NoteList::askEmptyTrash() {
  const i18n::Texts& texts = app_.texts();
  core::Repository& repo = app_.repo();
  QPointer<NoteList> self(this);
  // The count in the text is the number of rows listed when the dialog opens and does not follow
  // later answers.
  ConfirmDialog::ask(modals_, {.title = screenText(texts, "trash.emptyTitle"),
                               .text = screenText(texts, "trash.emptyBody", {{"count", model_->rowCount()}}),
                               .confirmLabel = screenText(texts, "trash.emptyLabel"),
                               .danger = true,
                               .focusCancel = true,
                               .lockExempt = false,
                               .onConfirm =
                                   [self, &repo] {
                                     if (self) {
                                       runOffGui(
                                           self.data(), [&repo] { return repo.emptyTrash(); },
                                           [self](std::int64_t) { self->app_.bump(); },
                                           [self](std::exception_ptr failure) { self->fail(failure); });
                                     }
                                     return QtFuture::makeReadyFuture();
                                   },
                               .onClose = {}});
}

// Builds the entries without showing them. A row that does not exist gives an empty list, on which
// showRowMenu opens nothing.
std::vector<MenuItem> NoteList::rowMenu(int row) {
  const ListRow* entry = model_->rowAt(row);
  if (!entry) return {};
  const i18n::Texts& texts = app_.texts();
  const QString id = entry->id;
  std::vector<MenuItem> items;
  if (inTrash()) {
    items.push_back({.label = screenText(texts, "common.restore"), .run = [this, row] { restoreEntry(row); }});
    items.push_back(MenuItem::rule());
    items.push_back({.label = screenText(texts, "trash.deleteForever"),
                     .run = [this, row] { askDeleteForever(row); },
                     .danger = true});
    return items;
  }
  // The state is captured with the label, so the action does what the entry says even if the
  // note's state changes while the menu is open.
  const bool pinned = entry->pinned;
  items.push_back({.label = screenText(texts, pinned ? "list.unpin" : "list.pin"),
                   .run = [this, id, pinned] { setPinned(id, !pinned); }});
  items.push_back({.label = screenText(texts, "list.moveTo"), .run = [this, id] { pickNotebook(id); }});
  items.push_back(MenuItem::rule());
  items.push_back(
      {.label = screenText(texts, "list.moveToTrash"), .run = [this, id] { trashNote(id, false); }, .danger = true});
  return items;
}

// Menus are opened with the window as parent, so a screen position has to be translated into the
// window's coordinates.
QPoint NoteList::windowPoint(QPoint globalPos) const { return window()->mapFromGlobal(globalPos); }

void NoteList::showRowMenu(int row, QPoint globalPos) {
  // The cursor moves first, without opening the note, so the user can see which row the menu is
  // about.
  moveCursorTo(row, false);
  std::vector<MenuItem> items = rowMenu(row);
  if (items.empty()) return;
  ContextMenu::open(window(), windowPoint(globalPos), app_.theme(), std::move(items));
}

void NoteList::showSortMenu(QPoint globalPos) {
  const i18n::Texts& texts = app_.texts();
  const SortPref current = app_.prefs().sort;
  auto choose = [this](std::optional<SortField> field, bool toggleReverse) {
    // Reads the preferences when an entry is chosen, not when the menu opens, so other settings
    // changed in between are kept. The list itself reacts through the prefsChanged handler.
    UiPrefs next = app_.prefs();
    if (field) next.sort.field = *field;
    if (toggleReverse) next.sort.reverse = !next.sort.reverse;
    app_.setPrefs(next);
  };
  std::vector<MenuItem> items;
  const std::pair<SortField, const char*> fields[] = {{SortField::Updated, "list.sortUpdated"},
                                                      {SortField::Created, "list.sortCreated"},
                                                      {SortField::Title, "list.sortTitle"}};
  for (const auto& [field, key] : fields) {
    // The field is copied into the callback, which runs after this loop and its array are gone.
    items.push_back({.label = screenText(texts, key),
                     .run = [choose, field = field] { choose(field, false); },
                     .checked = current.field == field});
  }
  items.push_back(MenuItem::rule());
  items.push_back({.label = screenText(texts, "list.sortReverse"),
                   .run = [choose] { choose(std::nullopt, true); },
                   .checked = current.reverse});
  // Shifted left and down so that the menu hangs below the button instead of running off to its
  // right: a click at (400, 40) in the window opens it at (230, 54).
  ContextMenu::open(window(), windowPoint(globalPos) + QPoint(-170, 14), app_.theme(), std::move(items));
}

}  // namespace kn::ui

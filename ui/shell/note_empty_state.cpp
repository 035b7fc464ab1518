/*
 * Fills the note pane with one card chosen from the current input. emptyPaneState is a pure
 * function that picks the state, and rebuild throws the old card away and builds the new one
 * inside holder_, which outlives every card. New input, a new sign-up handler and a language
 * change all lead to rebuild. Only the welcome card reacts to width: a resize of holder_ reaches
 * placeSync through the event filter, and the sync button then moves between two rows.
 */
#include "ui/shell/note_empty_state.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/desktop_text.h"
#include "ui/dialogs/icons.h"
#include "ui/dialogs/modal.h"
#include "ui/shell/app_context.h"

namespace kn::ui {
namespace {

QLabel* line(const QString& text, const char* style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  label->setProperty("knText", style);
  return label;
}

}  // namespace

EmptyPane emptyPaneState(const EmptyPaneInput& input) {
  // An unknown count is not the same as 0: treating it as empty would flash the welcome card while
  // the notes are still loading.
  if (!input.totalNotes) return EmptyPane::Nothing;
  // An empty result under a filter or a search is not a first run, so 0 notes with a non-blank
  // query gives NoNoteSelected. In a first run a drag comes before the sync status, because
  // DropHere is tested first.
  const bool firstRun = *input.totalNotes == 0 && input.selection.kind == Selection::Kind::All && input.queryBlank;
  if (firstRun) {
    if (input.dragOver) return EmptyPane::DropHere;
    if (input.hasAccount && input.syncing) return EmptyPane::FirstSync;
    return EmptyPane::Welcome;
  }
  return input.dragOver ? EmptyPane::DropHere : EmptyPane::NoNoteSelected;
}

NoteEmptyState::NoteEmptyState(AppContext& app, QWidget* parent) : QWidget(parent), app_(app) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 28, 28, 28);
  holder_ = new QWidget(this);
  // The stretch of 100 against 1 on each side gives the card nearly all the width until this cap
  // stops it. A pane 574 wide leaves 518 inside the margins, so the card is 460 and the side
  // stretches share the rest.
  holder_->setMaximumWidth(460);
  auto* holderLayout = new QVBoxLayout(holder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(holder_, 100);
  row->addStretch(1);
  layout->addStretch(2);
  layout->addLayout(row);
  layout->addStretch(3);
  // The filter watches the holder rather than this widget, because the width the button row has to
  // fit is the holder's.
  holder_->installEventFilter(this);
  rebuild();
  connect(&app_, &AppContext::languageChanged, this, &NoteEmptyState::rebuild);
}

bool NoteEmptyState::eventFilter(QObject* watched, QEvent* event) {
  if (watched == holder_ && event->type() == QEvent::Resize) placeSync();
  return QWidget::eventFilter(watched, event);
}

void NoteEmptyState::placeSync() {
  if (!sync_) return;
  // Beside "New note" while the row fits the card, on a line of its own otherwise (the
  // Russian label is long): a squeezed button cuts its label at both ends.
  const bool beside = buttons_->indexOf(sync_) >= 0;
  // Out of the row, it would come back with the gap before it: a spacing of 8 and the
  // row's own spacing after the shortcut.
  const int row = buttons_->sizeHint().width() + (beside ? 0 : 8 + buttons_->spacing() + sync_->sizeHint().width());
  const QMargins margins = content_->layout()->contentsMargins();
  // With the button out of the row, a row of 200, a spacing of 8 and a button of 150 need 200 + 8
  // + 8 + 150 = 366. Counting the button in both cases makes the answer independent of where it
  // sits now, so it does not jump back and forth at one width.
  const bool fits = row <= holder_->width() - margins.left() - margins.right();
  if (fits == beside) return;
  // The row is [stretch, New note, shortcut, (gap, sync,) stretch].
  if (fits) {
    syncRow_->removeWidget(sync_);
    buttons_->insertSpacing(3, 8);
    buttons_->insertWidget(4, sync_);
  } else {
    buttons_->removeWidget(sync_);
    // Removing the button leaves its gap at index 3. takeAt hands over ownership of that spacer,
    // so it is deleted here; left in place, the gaps would pile up with each move.
    delete buttons_->takeAt(3);
    // Index 1 is between the two stretches of syncRow_, which centres the button.
    syncRow_->insertWidget(1, sync_);
  }
}

void NoteEmptyState::setInput(const EmptyPaneInput& input) {
  input_ = input;
  // The welcome card is rebuilt even when the state stays the same, since its texts and the sync
  // offer also depend on hasAccount. The other cards depend on the state alone and are kept.
  if (emptyPaneState(input_) != shown_ || shown_ == EmptyPane::Welcome) rebuild();
}

void NoteEmptyState::setSignupHandler(std::function<void()> handler) {
  signup_ = std::move(handler);
  rebuild();
}

void NoteEmptyState::rebuild() {
  shown_ = emptyPaneState(input_);
  // These three die with content_, so they are cleared before the delete. A resize that arrives
  // while the card is being replaced then finds sync_ null and placeSync returns.
  buttons_ = nullptr;
  syncRow_ = nullptr;
  sync_ = nullptr;
  delete content_;
  content_ = new QWidget(holder_);
  holder_->layout()->addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  column->setSpacing(8);
  column->setAlignment(Qt::AlignHCenter);
  auto iconRow = [&](std::string_view name, int size) {
    auto* icon = new Icon(name, size, content_);
    icon->setProperty("knText", "faint");
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(4);
  };
  switch (shown_) {
    case EmptyPane::Nothing:
      break;
    case EmptyPane::DropHere:
      column->addWidget(line(app_.t("ed.dropHere"), "strong", content_));
      break;
    case EmptyPane::FirstSync: {
      auto* spinner = new Icon("refresh", 20, content_);
      spinner->setSpin(true);
      column->addWidget(spinner, 0, Qt::AlignHCenter);
      column->addWidget(line(app_.t("welcome.loading"), "strong", content_));
      column->addWidget(line(app_.t("welcome.loadingText"), "muted", content_));
      break;
    }
    case EmptyPane::Welcome: {
      iconRow("lock", 36);
      column->addWidget(
          line(input_.hasAccount ? app_.t("list.emptyAll") : app_.t("welcome.title"), "heading", content_));
      column->addWidget(
          line(input_.hasAccount ? app_.t("welcome.textSignedIn") : app_.t("welcome.text"), "muted", content_));
      column->addSpacing(10);
      auto* buttons = new QHBoxLayout;
      buttons->setSpacing(8);
      buttons->addStretch(1);
      auto* create = new QPushButton(app_.t("list.newNote"), content_);
      setButtonKind(create, ButtonKind::Primary);
      connect(create, &QPushButton::clicked, this, &NoteEmptyState::newNoteRequested);
      buttons->addWidget(create);
      auto* shortcut = new QLabel(QString::fromStdString(i18n::shortcutText("⌘N")), content_);
      shortcut->setProperty("knText", "faint");
      buttons->addWidget(shortcut);
      const bool offerSync = !input_.hasAccount && signup_;
      if (offerSync) {
        sync_ = new QPushButton(app_.t("welcome.sync"), content_);
        connect(sync_, &QPushButton::clicked, this, [this] { signup_(); });
        buttons->addSpacing(8);
        buttons->addWidget(sync_);
      }
      buttons->addStretch(1);
      column->addLayout(buttons);
      if (offerSync) {
        // Set only once the row is complete, because placeSync relies on the fixed positions 3 and
        // 4 for the gap and the button.
        buttons_ = buttons;
        syncRow_ = new QHBoxLayout;
        syncRow_->addStretch(1);
        syncRow_->addStretch(1);
        column->addSpacing(2);
        column->addLayout(syncRow_);
        // The holder may already have its final width, in which case no resize would follow to
        // place the button.
        placeSync();
      }
      if (offerSync) {
        column->addSpacing(6);
        column->addWidget(line(app_.t("welcome.syncHint"), "faint", content_));
      }
      break;
    }
    case EmptyPane::NoNoteSelected:
      iconRow("allNotes", 40);
      column->addWidget(line(app_.t("ed.noteOpen"), "strong", content_));
      column->addWidget(line(app_.t("ed.noteOpenText"), "muted", content_));
      break;
  }
}

}  // namespace kn::ui

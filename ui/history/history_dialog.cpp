/*
 * Runs the history dialog from loading to restoring. Opening it saves pending edits, reads the
 * versions off the GUI thread and ends in a failure message, an empty notice or a list beside a
 * reader. Choosing a version fills the reader and enables the restore button; a confirmed restore
 * saves pending edits again, then writes off the GUI thread. The chosen index and the restoring
 * flag together decide whether a restore may be asked for or started, and the flag also holds the
 * dialog open.
 */
#include "ui/history/history_dialog.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "i18n/format.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/plain_label.h"
#include "ui/history/history_load.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/flush_registry.h"

namespace kn::ui {
namespace {

constexpr int kNarrowWidth = 520;
constexpr int kWideWidth = 780;
constexpr int kListWidth = 250;
constexpr int kMinColumnsHeight = 240;

// A failed flush names its first failed save; any other failure is itself.
std::exception_ptr firstCause(std::exception_ptr failure) {
  // An exception_ptr can be inspected only by throwing it again. A FlushError without causes falls
  // through and is returned as it came.
  try {
    std::rethrow_exception(failure);
  } catch (const FlushError& error) {
    if (!error.causes.empty()) return error.causes.front();
  } catch (...) {
  }
  return failure;
}

bool isNotFound(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const NotFoundError&) {
    return true;
  } catch (...) {
  }
  return false;
}

}  // namespace

// The dialog is shown before loading starts, so the loading line is there while edits are saved
// and versions read. The caller gets the pointer back before the result is in.
HistoryDialog* HistoryDialog::open(AppContext& app, ModalStack& modals, const std::string& noteId) {
  auto* dialog = new HistoryDialog(app, modals, noteId);
  dialog->showModal();
  dialog->load();
  return dialog;
}

// The messages for the possible outcomes are created here and hidden, so later steps only fill and
// show them. The list and reader are built once there are versions, which is why their pointers
// start out null.
HistoryDialog::HistoryDialog(AppContext& app, ModalStack& modals, std::string noteId)
    : Modal(modals, app.text("hist.title"), {.wide = true}), app_(app), noteId_(std::move(noteId)) {
  status_ = plainLabel(app_.t("hist.loading"), "muted");
  alert_ = plainLabel({}, "error");
  alert_->hide();
  remoteAlert_ = plainLabel({}, "warn");
  remoteAlert_->hide();
  dropboxNote_ = plainLabel(app_.text("hist.noteDropbox"), "muted");
  dropboxNote_->hide();
  empty_ = new QWidget;
  auto* empty = new QVBoxLayout(empty_);
  empty->setContentsMargins(0, 8, 0, 8);
  empty->addWidget(plainLabel(app_.text("hist.empty"), "strong"));
  empty->addWidget(plainLabel(app_.text("hist.emptyText"), "muted"));
  empty_->hide();
  for (QWidget* part : {static_cast<QWidget*>(status_), static_cast<QWidget*>(alert_),
                        static_cast<QWidget*>(remoteAlert_), static_cast<QWidget*>(dropboxNote_), empty_})
    body()->addWidget(part);

  QPushButton* close = addFooterButton(app_.text("common.close"), ButtonKind::Plain);
  restore_ = addFooterButton(app_.text("common.restore"), ButtonKind::Primary);
  restore_->setEnabled(false);
  connect(close, &QPushButton::clicked, this, &HistoryDialog::requestClose);
  connect(restore_, &QPushButton::clicked, this, &HistoryDialog::askRestore);
}

// isHidden reads the label's own flag, so the answer does not depend on whether the window around
// it is on screen.
QString HistoryDialog::alertText() const { return alert_->isHidden() ? QString() : alert_->text(); }

QString HistoryDialog::remoteAlertText() const { return remoteAlert_->isHidden() ? QString() : remoteAlert_->text(); }

bool HistoryDialog::showsDropboxNote() const { return !dropboxNote_->isHidden(); }

// The heading does not exist until the list is built, hence the null test first.
QString HistoryDialog::shownTitle() const { return heading_ && !heading_->isHidden() ? heading_->text() : QString(); }

QString HistoryDialog::shownBody() const { return text_ && !text_->isHidden() ? text_->toPlainText() : QString(); }

// Ignored while a restore runs. A successful restore closes the dialog through closeLayer itself.
void HistoryDialog::requestClose() {
  if (!restoring_) closeLayer();
}

void HistoryDialog::load() {
  // loadHistory reads what is stored, so edits still held in an editor must be written first. If
  // that fails, the history is not read at all.
  whenSettled(
      app_.flushes().flushAll(), this,
      [this] {
        core::ItemStore& store = *app_.services().store;
        core::Repository& repo = app_.repo();
        sync::AccountManager* accounts = app_.services().accounts.get();
        // The worker gets the services and a copy of the id, so it reads no member of the dialog
        // from another thread.
        runOffGui(
            this, [&store, &repo, accounts, id = noteId_] { return loadHistory(store, repo, accounts, id); },
            [this](HistoryData loaded) { showData(std::move(loaded)); },
            [this](std::exception_ptr failure) {
              showFailure(isNotFound(failure) ? app_.text("note.notFound")
                                              : app_.text("hist.loadFailed") + ": " + app_.messageOf(failure));
            });
      },
      [this](std::exception_ptr failure) {
        // Unwrapped so that the message names the save that failed, such as "disk full", and not
        // the flush around it.
        showFailure(app_.t("hist.saveFirst", {{"message", app_.messageOf(firstCause(failure)).toStdString()}}));
      });
}

void HistoryDialog::showFailure(const QString& message) {
  state_ = State::Failed;
  status_->hide();
  alert_->setText(message);
  alert_->show();
}

// The server warning and the Dropbox note are set before the test for an empty list, so they can
// appear beside the empty notice as well.
void HistoryDialog::showData(HistoryData history) {
  status_->hide();
  if (history.remoteError) {
    remoteAlert_->setText(
        app_.t("hist.remoteFailed", {{"message", app_.messageOf(history.remoteError).toStdString()}}));
    remoteAlert_->show();
  }
  dropboxNote_->setVisible(app_.account().kind == sync::AccountKind::Dropbox);
  versions_ = std::move(history.versions);
  if (versions_.empty()) {
    state_ = State::Empty;
    empty_->show();
    return;
  }
  state_ = State::Versions;
  buildVersions();
}

void HistoryDialog::buildVersions() {
  columns_ = new QWidget;
  // Takes 52 % of the root's height but at least 240 pixels: a root of 800 gives 416, one of 400
  // would give 208 and gets 240.
  const int height = std::max(kMinColumnsHeight, static_cast<int>(stack().root()->height() * 0.52));
  columns_->setFixedHeight(height);
  auto* row = new QHBoxLayout(columns_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);

  auto* listArea = new QScrollArea;
  listArea->setFixedWidth(kListWidth);
  listArea->setWidgetResizable(true);
  listArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 4, 0);
  listLayout->setSpacing(2);
  auto* group = new QButtonGroup(list);
  group->setExclusive(true);
  const i18n::Language language = app_.texts().language();
  const QFontMetrics metrics(font());
  // Leaves 250 - 32 = 218 pixels for the snippet; a longer one is cut with an ellipsis and stays
  // readable in the tooltip.
  const int textWidth = kListWidth - 32;
  for (std::size_t i = 0; i < versions_.size(); ++i) {
    const NoteVersion& version = versions_[i];
    const QString when = QString::fromStdString(i18n::formatDate(
        language, version.at, {.day = true, .month = i18n::MonthStyle::Short, .year = true, .time = true}));
    const QString source = app_.t(version.source == VersionSource::Cloud ? "hist.cloud" : "hist.local");
    const QString snippet =
        metrics.elidedText(QString::fromStdString(versionSnippet(version)), Qt::ElideRight, textWidth);
    auto* button = new QPushButton(when + QStringLiteral("\n") + source + QStringLiteral("\n") + snippet);
    button->setToolTip(QString::fromStdString(versionSnippet(version)));
    button->setProperty("knKind", "row");
    button->setCheckable(true);
    // The button's id is its index in versions_, and buttons_ grows in the same order, so choose
    // can use one index for both.
    group->addButton(button, static_cast<int>(i));
    listLayout->addWidget(button);
    buttons_.push_back(button);
  }
  listLayout->addStretch(1);
  listArea->setWidget(list);
  connect(group, &QButtonGroup::idClicked, this, &HistoryDialog::choose);
  row->addWidget(listArea);

  auto* reader = new QWidget;
  auto* readerLayout = new QVBoxLayout(reader);
  readerLayout->setContentsMargins(0, 0, 0, 0);
  pick_ = plainLabel(app_.t("hist.pick"), "muted");
  heading_ = plainLabel({}, "title");
  heading_->hide();
  text_ = new QPlainTextEdit;
  text_->setReadOnly(true);
  text_->setProperty("knFont", "mono");
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->hide();
  readerLayout->addWidget(pick_);
  readerLayout->addWidget(heading_);
  readerLayout->addWidget(text_, 1);
  readerLayout->addStretch(0);
  row->addWidget(reader, 1);

  body()->addWidget(columns_);
  // Widened only here, so the loading, failed and empty states keep the narrower box.
  setBoxWidth(kWideWidth);
}

// Until versions have loaded the vector is empty, so any index returns here and the reader's null
// pointers are not touched.
void HistoryDialog::choose(int index) {
  if (index < 0 || index >= static_cast<int>(versions_.size())) return;
  chosen_ = index;
  // Needed when choose is called from code and not by a click. setChecked does not emit idClicked,
  // so this does not call choose again.
  buttons_[index]->setChecked(true);
  const NoteVersion& version = versions_[index];
  pick_->hide();
  heading_->setText(version.title.empty() ? app_.text("common.untitled") : QString::fromStdString(version.title));
  heading_->show();
  text_->setPlainText(QString::fromStdString(version.body));
  text_->show();
  refreshRestore();
}

void HistoryDialog::refreshRestore() { restore_->setEnabled(chosen_ >= 0 && !restoring_); }

void HistoryDialog::askRestore() {
  if (chosen_ < 0 || restoring_) return;
  ConfirmDialog::ask(stack(), {.title = app_.text("hist.restoreQ"),
                               .text = app_.text("hist.restoreBody"),
                               .confirmLabel = app_.text("common.restore"),
                               .onConfirm = [self = QPointer<HistoryDialog>(this)] {
                                 // The dialog may be gone by the time the question is answered;
                                 // the pointer is null then and confirming does nothing.
                                 if (self) self->restoreChosen();
                                 // Already finished, so the question does not wait for the
                                 // restore; progress and failure are left to this dialog.
                                 return QtFuture::makeReadyFuture();
                               }});
}

void HistoryDialog::restoreChosen() {
  // Tested again because the state may have changed while the question was open.
  if (chosen_ < 0 || restoring_) return;
  // Set before the flush, so the button stays disabled while edits are saved as well as during the
  // write. Both outcomes must clear it, or the dialog could no longer be closed by the user.
  restoring_ = true;
  refreshRestore();
  // Serves a failed save and a failed write alike; firstCause passes a failure that is not a
  // FlushError through unchanged.
  auto failed = [this](std::exception_ptr failure) {
    restoring_ = false;
    refreshRestore();
    app_.errorToast(app_.text("note.restoreFailed") + ": " + app_.messageOf(firstCause(failure)));
  };
  // Saved first, so that the text the restore replaces, and keeps as a revision, includes the
  // latest edits.
  whenSettled(
      app_.flushes().flushAll(), this,
      [this, failed] {
        core::Repository& repo = app_.repo();
        runOffGui(
            this, [&repo, id = noteId_, version = versions_[chosen_]] { return restoreVersion(repo, id, version); },
            [this](const core::Item&) {
              restoring_ = false;
              app_.bump();
              app_.toast(app_.t("hist.restored"));
              closeLayer();
            },
            failed);
      },
      failed);
}

}  // namespace kn::ui

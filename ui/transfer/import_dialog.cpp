/*
 * Shows one of three pages at a time: the list of sources, an offer of opened files, or the
 * result. Picked, dropped and accepted files all end in `importFiles`, which runs the import on a
 * worker and returns to the result page or to an alert on the list. `running_` guards the picker
 * and the import alike, so only one of them is active at once. Files are held as host tokens, and
 * those of a declined or replaced offer are given back through `releaseFiles`.
 */
#include "ui/transfer/import_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/import/import_pipeline.h"
#include "i18n/format.h"
#include "ui/dialogs/icons.h"
#include "ui/dialogs/plain_label.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/transfer/import_text.h"

namespace kn::ui {
ImportDialog* ImportDialog::open(AppContext& app, ModalStack& modals) {
  auto* dialog = new ImportDialog(app, modals);
  dialog->showModal();
  return dialog;
}

// Builds all pages up front and only shows or hides them later. Drops are accepted last, once the
// widgets they act on exist.
ImportDialog::ImportDialog(AppContext& app, ModalStack& modals)
    : Modal(modals, app.t("import.title"), {.wide = true}), app_(app) {
  listPage_ = new QWidget;
  auto* list = new QVBoxLayout(listPage_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(10);
  const std::string limit = i18n::formatSize(app_.texts().language(), core::kImportFileLimit);
  list->addWidget(plainLabel(app_.t("import.intro", {{"size", limit}}), "muted"));
  for (const ImportKindRow& kind : importKindRows()) {
    auto* row = new QFrame;
    row->setProperty("knRole", "card");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    // A kind without a title key carries its title as literal text, which is not translated.
    const QString title = kind.titleKey.empty() ? QString::fromStdString(kind.title) : app_.text(kind.titleKey);
    words->addWidget(plainLabel(title, "strong"));
    words->addWidget(plainLabel(app_.text(kind.subtitleKey), "small"));
    line->addLayout(words, 1);
    auto* spinner = new Icon("refresh", 16);
    spinner->hide();
    auto* busy = plainLabel(app_.text("ie.importing"), "muted");
    busy->setWordWrap(false);
    busy->hide();
    auto* pick = new QPushButton(app_.t("import.pick"));
    pick->setAccessibleDescription(title);
    line->addWidget(spinner);
    line->addWidget(busy);
    line->addWidget(pick);
    // The kind is copied into the handler, since the loop variable is gone by the time of a click.
    connect(pick, &QPushButton::clicked, this, [this, kind = kind.kind] { this->pick(kind); });
    // The map doubles as the list of known kinds: `pick`, `offerFiles` and `importFiles` turn away
    // a kind that has no row.
    rows_.emplace(kind.kind, Row{pick, spinner, busy});
    list->addWidget(row);
  }
  progress_ = new QProgressBar;
  progress_->setTextVisible(false);
  progress_->setFixedHeight(6);
  progress_->hide();
  list->addWidget(progress_);
  alert_ = plainLabel({}, "error");
  alert_->hide();
  list->addWidget(alert_);
  list->addWidget(plainLabel(app_.t("import.privacy"), "small"));
  body()->addWidget(listPage_);

  resultPage_ = new QWidget;
  auto* result = new QVBoxLayout(resultPage_);
  result->setContentsMargins(0, 0, 0, 0);
  result->setSpacing(10);
  result->addWidget(plainLabel(app_.text("ie.done"), "title"));
  result_ = plainLabel({});
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  result->addWidget(result_);
  again_ = new QPushButton(app_.t("import.again"));
  connect(again_, &QPushButton::clicked, this, &ImportDialog::showList);
  result->addWidget(again_, 0, Qt::AlignLeft);
  resultPage_->hide();
  body()->addWidget(resultPage_);

  buildOfferPage();

  QPushButton* close = addFooterButton(app_.text("common.close"), ButtonKind::Plain);
  connect(close, &QPushButton::clicked, this, &ImportDialog::requestClose);
  // Drops stop first, then an unanswered offer is released. The root is announced only now, and
  // after several imports it is the one of the last that succeeded.
  connect(this, &ModalLayer::closed, this, [this] {
    takeDrops(false);
    releaseFiles(std::move(offered_));
    if (!rootId_.isEmpty()) emit importedInto(rootId_);
  });
  takeDrops(true);
}

void ImportDialog::buildOfferPage() {
  offerPage_ = new QWidget;
  auto* page = new QVBoxLayout(offerPage_);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(10);
  page->addWidget(plainLabel(app_.t("import.openedAsk")));
  auto* card = new QFrame;
  card->setProperty("knRole", "card");
  auto* files = new QVBoxLayout(card);
  files->setContentsMargins(12, 8, 12, 8);
  offerFiles_ = plainLabel({}, "strong");
  // File names come from outside, so markup in them must show as plain characters.
  offerFiles_->setTextFormat(Qt::PlainText);
  files->addWidget(offerFiles_);
  page->addWidget(card);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  offerCancel_ = new QPushButton(app_.text("common.cancel"));
  offerImport_ = new QPushButton(app_.t("import.openedImport"));
  setButtonKind(offerImport_, ButtonKind::Primary);
  buttons->addWidget(offerCancel_);
  buttons->addWidget(offerImport_);
  page->addLayout(buttons);
  page->addStretch(1);  // the dialog keeps the list's height
  connect(offerImport_, &QPushButton::clicked, this, [this] { endOffer(true); });
  connect(offerCancel_, &QPushButton::clicked, this, [this] { endOffer(false); });
  offerPage_->hide();
  body()->addWidget(offerPage_);
}

// Turns the drop subscription and the host's drop mode on or off together; `drops_` keeps the
// subscription alive in between.
void ImportDialog::takeDrops(bool on) {
  bridge::HostBridge::Files& files = app_.platform().files();
  if (on) {
    // Host events may arrive on any thread; they continue here.
    QPointer<ImportDialog> self(this);
    drops_ = files.onImportDrop([self](std::vector<bridge::FileEntry> dropped) {
      // Queued on qApp rather than on the dialog, which may already be gone when the event
      // arrives. The guarded pointer is tested only once the call runs on the GUI thread, and the
      // closed check covers a dialog that is closed but not yet deleted.
      QMetaObject::invokeMethod(
          qApp,
          [self, dropped = std::move(dropped)]() mutable {
            if (self && !self->isClosed()) self->onDropped(std::move(dropped));
          },
          Qt::QueuedConnection);
    });
  } else {
    drops_.reset();
  }
  try {
    files.setDropsForImport(on);
  } catch (const std::exception&) {
    // A host without a window takes no drops at all.
  }
}

// The names are judged together, so one drop gives one kind or none. A drop during a run goes to
// `refuseFiles` even when its kind is known.
void ImportDialog::onDropped(std::vector<bridge::FileEntry> files) {
  if (files.empty()) return;
  std::vector<std::string> names;
  for (const bridge::FileEntry& file : files) names.push_back(file.name);
  const std::optional<std::string> kind = importKindOfFiles(names);
  if (kind && !running_) return importFiles(*kind, std::move(files));
  refuseFiles(std::move(files));
}

void ImportDialog::requestClose() {
  if (!running_) closeLayer();
}

QPushButton* ImportDialog::pickButton(const std::string& kind) const {
  auto it = rows_.find(kind);
  return it == rows_.end() ? nullptr : it->second.pick;
}

// Tests the label's own hidden flag, because a failure's text stays in the label after the alert
// is hidden.
QString ImportDialog::alertText() const { return alert_->isHidden() ? QString() : alert_->text(); }

QString ImportDialog::resultText() const { return resultPage_->isHidden() ? QString() : result_->text(); }

// An empty kind means idle. Otherwise every picker is disabled, but only the row of that kind
// shows its spinner and busy text.
void ImportDialog::setRunning(const std::string& kind) {
  running_ = !kind.empty();
  for (auto& [name, row] : rows_) {
    row.pick->setEnabled(!running_);
    const bool busy = name == kind;
    row.spinner->setVisible(busy);
    row.spinner->setSpin(busy);
    row.busy->setVisible(busy);
  }
  progress_->setVisible(running_);
  // Qt draws a range of 0 to 0 as a moving busy bar.
  if (running_) progress_->setRange(0, 0);  // busy until the first step is known
}

void ImportDialog::showFailure(const QString& message) {
  setRunning({});
  alert_->setText(message);
  alert_->show();
}

void ImportDialog::showResult(const QString& text) {
  setRunning({});
  result_->setText(text);
  listPage_->hide();
  resultPage_->show();
  again_->setFocus();
}

// Leaves the alert as it is; a caller that wants it gone hides it itself. At least one kind must
// exist, since front() is taken unchecked.
void ImportDialog::showList() {
  resultPage_->hide();
  listPage_->show();
  if (QPushButton* first = pickButton(importKindRows().front().kind)) first->setFocus();
}

void ImportDialog::pick(const std::string& kind) {
  if (running_ || !rows_.count(kind)) return;
  alert_->hide();
  // The dialog counts as running while the host's picker is open, which also keeps it from being
  // closed.
  setRunning(kind);
  bridge::HostBridge::Files& files = app_.platform().files();
  runOffGui(
      this, [&files, kind] { return files.pickImport(kind); },
      [this, kind](std::vector<bridge::FileEntry> picked) {
        // Must come before `importFiles`, which returns at once while `running_` is set. For a
        // cancelled picker this is all that happens.
        setRunning({});
        if (!picked.empty()) importFiles(kind, std::move(picked));
      },
      [this](std::exception_ptr failure) { showFailure(app_.messageOf(failure)); });
}

// Takes over the files: if they cannot be offered now, their tokens are released instead of being
// left with the caller.
void ImportDialog::offerFiles(const std::string& kind, std::vector<bridge::FileEntry> files) {
  if (running_ || !rows_.count(kind) || files.empty()) return releaseFiles(std::move(files));
  releaseFiles(std::move(offered_));  // a later offer replaces one not yet answered
  offeredKind_ = kind;
  offered_ = std::move(files);
  QString title;
  for (const ImportKindRow& row : importKindRows())
    if (row.kind == kind) title = row.titleKey.empty() ? QString::fromStdString(row.title) : app_.text(row.titleKey);
  QStringList lines;
  for (const bridge::FileEntry& file : offered_)
    lines << app_.t("import.openedFile", {{"name", file.name}, {"kind", title.toStdString()}});
  offerFiles_->setText(lines.join('\n'));
  alert_->hide();
  listPage_->hide();
  resultPage_->hide();
  offerPage_->show();
  offerImport_->setFocus();
}

void ImportDialog::endOffer(bool import) {
  // Taken out of `offered_` first, so that neither a later offer nor closing the dialog releases
  // files that are being imported.
  std::vector<bridge::FileEntry> files = std::move(offered_);
  offered_.clear();
  // The page must be hidden before `importFiles` is called, because that function cancels an offer
  // still on display.
  offerPage_->hide();
  listPage_->show();
  if (import) return importFiles(offeredKind_, std::move(files));
  releaseFiles(std::move(files));
  showList();
}

void ImportDialog::importFiles(const std::string& kind, std::vector<bridge::FileEntry> files) {
  if (running_ || !rows_.count(kind) || files.empty()) return;
  // Files dropped or picked while an offer is open win: the offer is cancelled and its tokens
  // released before the new import starts.
  if (!offerPage_->isHidden()) endOffer(false);
  if (!resultPage_->isHidden()) showList();
  alert_->hide();
  setRunning(kind);
  bridge::HostBridge::Files& host = app_.platform().files();
  core::Repository& repo = app_.repo();
  const i18n::Language language = app_.texts().language();
  // Guards against steps reported after the dialog and its bar have been deleted.
  QPointer<QProgressBar> bar(progress_);
  // Called by the import on the worker, so it only queues the update for the GUI thread.
  auto progress = [bar](std::int64_t done, std::int64_t total) {
    QMetaObject::invokeMethod(
        qApp,
        [bar, done, total] {
          if (!bar) return;
          // The range goes first because Qt ignores a value outside the current one. Step 3 of 12
          // gives a range of 0 to 12 and a quarter-filled bar; a total of 0 keeps it in the busy
          // state.
          bar->setRange(0, static_cast<int>(total));
          bar->setValue(static_cast<int>(done));
        },
        Qt::QueuedConnection);
  };
  // The host's files and the repository are captured by reference and must outlive the job; kind,
  // language and file list are the job's own.
  runOffGui(
      this,
      [&host, &repo, kind, language, progress, files = std::move(files)] {
        return core::runImport({.kind = kind,
                                .picked = files,
                                .read = [&host](const std::string& token) { return host.readImport(token); },
                                .repo = &repo,
                                .language = language,
                                .now = {},
                                // Off the GUI thread the window repaints anyway.
                                .yieldToUi = [] {},
                                .progress = progress});
      },
      [this, language](const core::ImportOutcome& outcome) {
        // Only remembered here; the `closed` handler sends it on.
        rootId_ = QString::fromStdString(outcome.result.rootId);
        app_.bump();
        app_.toast(app_.text("ie.done"));
        // Uses the language captured at the start, so the summary matches the language the import
        // ran in.
        showResult(QString::fromStdString(importDoneBody(language, outcome)));
      },
      [this](std::exception_ptr failure) { showFailure(app_.messageOf(failure)); });
}

void ImportDialog::refuseFiles(std::vector<bridge::FileEntry> files) {
  // No message during a run: `showFailure` would reset the running state and enable the pickers
  // under the active import. The files are released either way.
  if (!running_) {
    // The alert sits on the list page, so that page has to be visible first.
    if (!resultPage_->isHidden()) showList();
    showFailure(app_.t("import.dropUnknown"));
  }
  releaseFiles(std::move(files));
}

// Runs on a worker because giving up a token means reading its file. Callers may pass an empty
// list, which starts no job.
void ImportDialog::releaseFiles(std::vector<bridge::FileEntry> files) {
  if (files.empty()) return;
  bridge::HostBridge::Files& host = app_.platform().files();
  runOffGui(
      this,
      [&host, files = std::move(files)] {
        for (const bridge::FileEntry& file : files) {
          // Caught per file, so one that cannot be read does not keep the remaining tokens from
          // being released.
          try {
            host.readImport(file.token);  // only releases the token
          } catch (const std::exception&) {
          }
        }
      },
      [] {}, [](std::exception_ptr) {});
}

}  // namespace kn::ui

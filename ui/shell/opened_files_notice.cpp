/*
 * Keeps opened files in a queue until the main view can show them, then splits them between the
 * import dialog and a notice. add, the root becoming ready and an unlock all call showPending,
 * which does nothing until its conditions hold, so extra calls are harmless. It empties the queue
 * in one go, offers the first group to the import dialog and passes whatever is left to
 * showNotice.
 */
#include "ui/shell/opened_files_notice.h"

#include <QAbstractTextDocumentLayout>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/dialogs/modal.h"
#include "ui/dialogs/plain_label.h"
#include "ui/lock/lock_controller.h"
#include "ui/shell/app_root.h"
#include "ui/shell/main_view.h"
#include "ui/transfer/import_dialog.h"
#include "ui/transfer/import_text.h"

namespace kn::ui {

namespace {

// The command, selectable for copying; a long path breaks anywhere rather than being cut.
QTextEdit* commandView(const std::string& command) {
  auto* view = new QTextEdit;
  view->setProperty("knRole", "details");
  view->setProperty("knFont", "mono");
  view->setReadOnly(true);
  view->setAcceptRichText(false);
  view->setPlainText(QString::fromStdString(command));
  view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With both scroll bars off, text beyond the view would be unreachable, so the height follows
  // the wrapped document. Narrowing the dialog wraps more lines, changes the document size and
  // runs this again. Adding 0.5 rounds to the nearest pixel: 40.6 becomes 41.
  QObject::connect(view->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, view,
                   [view](const QSizeF& size) {
                     const QMargins margins = view->contentsMargins();
                     view->setFixedHeight(int(size.height() + 0.5) + margins.top() + margins.bottom());
                   });
  return view;
}

}  // namespace

OpenedFilesNotice::OpenedFilesNotice(AppRoot& root) : QObject(&root), root_(root) {
  connect(&root_, &AppRoot::stateChanged, this, [this](AppRoot::State state) {
    if (state != AppRoot::State::Ready) return;
    // The root builds the main view on unlocking before this hears of it.
    if (LockController* lock = root_.lock())
      connect(lock, &LockController::lockedChanged, this, [this](bool locked) {
        if (!locked) showPending();
      });
    showPending();
  });
}

void OpenedFilesNotice::add(std::vector<OpenedFile> files) {
  pending_.insert(pending_.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  showPending();
}

void OpenedFilesNotice::showPending() {
  // Behind the lock not even a file's name shows; the files wait for the PIN.
  if (pending_.empty() || root_.state() != AppRoot::State::Ready || (root_.lock() && root_.lock()->locked())) return;
  // The queue is emptied before any dialog opens, so a later call cannot show the same files
  // twice.
  std::vector<OpenedFile> files = std::move(pending_);
  pending_.clear();
  std::vector<std::string> kinds;
  for (const OpenedFile& file : files) kinds.push_back(file.kind);
  // The result holds positions in files, which is why kinds keeps the same order. Kinds md, zip,
  // md give 0 and 2: those two are offered together and file 1 goes to rest.
  const std::vector<std::size_t> group = firstImportGroup(kinds);

  // An open import dialog takes the files unless it is busy; else a new one opens.
  auto* dialog = qobject_cast<ImportDialog*>(root_.modals().top());
  if (!dialog && !root_.modals().isOpen() && root_.mainView()) dialog = root_.mainView()->openImport();
  // The dialog is also null when some other dialog is on top. Nothing is offered then, and the
  // whole list is named in the notice.
  if (!dialog || dialog->running()) return showNotice(files);
  std::vector<bridge::FileEntry> taken;
  std::vector<OpenedFile> rest;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::find(group.begin(), group.end(), i) != group.end()) {
      taken.push_back({files[i].token, files[i].name, files[i].size});
    } else {
      rest.push_back(files[i]);
    }
  }
  // The group must not be empty here; the early return on an empty queue ensures there is at least
  // one file to choose from.
  dialog->offerFiles(files[group.front()].kind, std::move(taken));
  // Opened after the offer so that the notice lies on top; closing it brings back the import
  // dialog with its question still waiting.
  if (!rest.empty()) showNotice(rest);
}

void OpenedFilesNotice::showNotice(const std::vector<OpenedFile>& files) {
  const i18n::Texts& texts = root_.texts();
  auto* dialog = new Modal(root_.modals(), QString::fromStdString(texts.t("app.openedTitle")), {.wide = true});
  dialog->body()->addWidget(plainLabel(QString::fromStdString(texts.t("app.openedText"))));
  for (const OpenedFile& file : files) {
    dialog->body()->addWidget(plainLabel(QString::fromStdString(texts.t("app.openedCommand", {{"name", file.name}}))));
    dialog->body()->addWidget(commandView(file.importCommand));
  }
  QPushButton* close = dialog->addFooterButton(QString::fromStdString(texts.tr("common.close")), ButtonKind::Primary);
  close->setProperty("knAutofocus", true);
  connect(close, &QPushButton::clicked, dialog, &ModalLayer::requestClose);
  dialog->showModal();
}

}  // namespace kn::ui

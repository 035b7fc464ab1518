#include "ui/shell/main_view.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "bridge/app_error.h"
#include "core/errors/error_message.h"
#include "core/model/item.h"
#include "core/model/note_body.h"
#include "i18n/format.h"
#include "ui/account/sign_in_dialog.h"
#include "ui/dialogs/icon_button.h"
#include "ui/dialogs/modal.h"
#include "ui/history/history_dialog.h"
#include "ui/layout/main_layout.h"
#include "ui/list/note_list.h"
#include "ui/lock/lock_controller.h"
#include "ui/note/note_pane.h"
#include "ui/note/note_view.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/foreground_tracker.h"
#include "ui/shell/left_view.h"
#include "ui/shell/menu_routing.h"
#include "ui/shell/mime_from_name.h"
#include "ui/shell/note_empty_state.h"
#include "ui/shell/work_pool.h"
#include "ui/sidebar/sidebar.h"
#include "ui/theme/theme.h"
#include "ui/transfer/export_dialog.h"
#include "ui/transfer/import_dialog.h"

namespace kn::ui {
namespace {

// What attaching a list of files came to, computed off the GUI thread.
struct AttachOutcome {
  std::vector<QString> failures;  // error toasts, in file order
  std::vector<std::string> links;
  std::vector<std::string> names;
};

FocusIntent intentOf(OpenHow how) {
  switch (how) {
    case OpenHow::Click:
      return FocusIntent::Auto;
    case OpenHow::Key:
      return FocusIntent::None;
    case OpenHow::Enter:
      return FocusIntent::Body;
  }
  return FocusIntent::Auto;
}

// Undo or redo in the focused text field.
void editFocused(bool undo) {
  QWidget* focused = QApplication::focusWidget();
  if (auto* line = qobject_cast<QLineEdit*>(focused)) {
    undo ? line->undo() : line->redo();
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) {
    undo ? plain->undo() : plain->redo();
  } else if (auto* rich = qobject_cast<QTextEdit*>(focused)) {
    undo ? rich->undo() : rich->redo();
  }
}

}  // namespace

MainView::MainView(AppContext& app, ModalStack& modals, QWidget* parent) : QWidget(parent), app_(app), modals_(modals) {
  setProperty("knRole", "root");
  setAttribute(Qt::WA_StyledBackground);
  layout_ = new MainLayout(app_.theme(), app_.texts(), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(layout_);

  sidebar_ = new Sidebar(app_, modals_);
  list_ = new NoteList(app_, modals_, layout_->drawerToggle());
  pane_ = new QStackedWidget;
  pane_->setProperty("knRole", "surface");
  pane_->setAttribute(Qt::WA_StyledBackground);
  emptyState_ = new NoteEmptyState(app_, pane_);
  notePane_ = new NotePane(app_, nullptr, pane_);
  pane_->addWidget(emptyState_);
  pane_->addWidget(notePane_);
  layout_->setPanes(sidebar_, list_, pane_);
  layout_->setDrawerFocus([this] { sidebar_->focusSelected(); });
  connect(&app_, &AppContext::languageChanged, layout_, [this] { layout_->setTexts(app_.texts()); });

  const UiPrefs& prefs = app_.prefs();
  layout_->setSavedWidths({prefs.sideWidth, prefs.listWidth});
  connect(layout_, &MainLayout::widthsToSave, this, [this](const SavedWidths& widths) {
    UiPrefs next = app_.prefs();
    next.sideWidth = widths.sideWidth;
    next.listWidth = widths.listWidth;
    app_.setPrefs(next);
  });
  connect(emptyState_, &NoteEmptyState::newNoteRequested, this, &MainView::newNote);
  emptyState_->setSignupHandler([this] { SignInDialog::open(app_, modals_, SignInMode::Signup); });

  connect(sidebar_, &Sidebar::selectionChosen, this, &MainView::select);
  // The settings open over the whole window, so the drawer closes first.
  connect(sidebar_, &Sidebar::settingsRequested, this, [this] {
    layout_->setDrawerOpen(false, false);
    openSettings();
  });
  connect(sidebar_, &Sidebar::notebookTrashed, this, &MainView::onNotebookTrashed);

  connect(list_, &NoteList::newNoteRequested, this, &MainView::newNote);
  connect(list_, &NoteList::openRequested, this,
          [this](const QString& id, OpenHow how) { openNote(id.toStdString(), intentOf(how)); });
  connect(list_, &NoteList::enterEditorRequested, this, &MainView::enterEditor);
  connect(list_, &NoteList::noteGone, this, &MainView::closeIfOpen);
  connect(list_, &NoteList::queryChanged, this, [this](const QString& query) {
    query_ = query.toStdString();
    refreshEmptyState();
  });

  connect(notePane_, &NotePane::gone, this, &MainView::closeIfOpen);
  connect(notePane_, &NotePane::openRequested, this,
          [this](const QString& id) { openNote(id.toStdString(), FocusIntent::Auto); });
  connect(notePane_, &NotePane::previewRequested, this, &MainView::setPreview);
  connect(notePane_, &NotePane::attachRequested, this, &MainView::pickAndAttach);
  connect(notePane_, &NotePane::historyRequested, this, &MainView::openHistory);
  connect(notePane_, &NotePane::handleChanged, this, [this](NoteView* view) { setNotePaneHandle(view); });

  core::Repository& repo = app_.repo();
  counts_ = std::make_unique<LiveQuery<core::StoreCounts>>(
      &app_, &AppContext::versionChanged, this, [&repo] { return repo.counts(); },
      [this](const core::StoreCounts&) { refreshEmptyState(); });
  connect(&app_, &AppContext::syncStatusChanged, this, &MainView::refreshEmptyState);
  connect(&app_, &AppContext::accountChanged, this, &MainView::refreshEmptyState);

  // Host events may arrive on any thread; they continue here.
  bridge::HostBridge& platform = app_.platform();
  QPointer<MainView> self(this);
  auto later = [self](std::function<void(MainView&)> step) {
    QMetaObject::invokeMethod(
        qApp,
        [self, step = std::move(step)] {
          if (self) step(*self);
        },
        Qt::QueuedConnection);
  };
  subscriptions_.push_back(
      platform.onMenu([later](const std::string& id) { later([id](MainView& view) { view.handleMenu(id); }); }));
  subscriptions_.push_back(platform.onQuitRequested([later] { later([](MainView& view) { view.quit(); }); }));
  subscriptions_.push_back(platform.files().onDrop([later](std::vector<bridge::FileEntry> files) {
    later([files = std::move(files)](MainView& view) mutable {
      view.setDragOver(false);
      if (!view.modals_.isOpen() && !view.locked()) view.attachFiles(std::move(files));
    });
  }));
  subscriptions_.push_back(platform.files().onDragState([later](bool over) {
    later([over](MainView& view) {
      if (!view.modals_.isOpen() && !view.locked()) view.setDragOver(over);
    });
  }));
  refreshEmptyState();
  connect(sidebar_, &Sidebar::collapsedChanged, this, &MainView::keepLeftView);
  restoreLeftView();
}

// The pane closes its note as it goes and tells this view, which must still be whole then.
MainView::~MainView() {
  // The last change may still wait for the write before it: the window is going, so the
  // view left is written here, before closing the note changes it.
  if (writing_.isValid()) writing_.waitForFinished();
  if (restored_ && !(kept_ == written_)) {
    try {
      writeLeftView(*app_.services().store, kept_);
    } catch (const std::exception&) {
    }
  }
  restored_ = false;
  delete notePane_;
}

std::optional<core::StoreCounts> MainView::counts() const { return counts_ ? counts_->data() : std::nullopt; }

Modal* MainView::quitQuestion() const {
  return quitQuestion_ && !quitQuestion_->isClosed() ? quitQuestion_.data() : nullptr;
}

void MainView::handleMenu(const std::string& id) {
  switch (routeMenuCommand(id, modals_.isOpen(), locked())) {
    case MenuRoute::Ignore:
      return;
    case MenuRoute::DialogEdit:
      editFocused(id == "undo");
      return;
    case MenuRoute::Run:
      runCommand(id);
      return;
  }
}

void MainView::runCommand(const std::string& id) {
  if (id == "new-note") return newNote();
  if (id == "new-notebook") return promptNewNotebook();
  if (id == "attach") return pickAndAttach();
  if (id == "close-window") return closeWindow();
  if (id == "quit") return quit();
  if (id == "toggle-preview") return setPreview(!preview_);
  if (id == "find") return list_->focusSearch();
  if (id == "sync") {
    // Without an account there is nothing to sync with: say so rather than do nothing.
    if (!app_.hasAccount()) {
      app_.toast(app_.t("sync.needsAccount"));
      return;
    }
    return app_.syncNow();
  }
  if (id == "lock-now") {
    if (!lock_ || !lock_->lockNow()) app_.errorToast(app_.t("lock.notSet"));
    return;
  }
  if (id == "help-site" || id == "help-privacy" || id == "help-support") return openHelp(id.substr(5));
  if (id == "undo" || id == "redo") {
    if (handle_ && handle_->hasFocus()) {
      id == "undo" ? handle_->undo() : handle_->redo();
    } else {
      editFocused(id == "undo");
    }
    return;
  }
  if (id == "import") {
    openImport();
    return;
  }
  if (id == "export-all") {
    ExportDialog::open(app_, modals_);
    return;
  }
  if (id == "note-history") return openHistory();
  if (id == "settings") return openSettings();
}

void MainView::setLock(LockController* lock) {
  lock_ = lock;
  locked_ = lock ? std::function<bool()>([lock] { return lock->locked(); }) : nullptr;
}

void MainView::openSettings() {
  if (lock_) SettingsWindow::open(app_, modals_, *lock_, [this] { openImport(); });
}

void MainView::openHistory() {
  if (openNote_) HistoryDialog::open(app_, modals_, *openNote_);
}

ImportDialog* MainView::openImport() {
  ImportDialog* dialog = ImportDialog::open(app_, modals_);
  connect(dialog, &ImportDialog::importedInto, this,
          [this](const QString& rootId) { select(Selection::notebook(rootId.toStdString())); });
  return dialog;
}

void MainView::newNote() {
  core::NoteFields fields;
  if (selection_.kind == Selection::Kind::Notebook) fields.notebookId = selection_.id;
  if (selection_.kind == Selection::Kind::Tag) fields.tagIds = {selection_.id};
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, fields] { return repo.createNote(fields); },
      [this](const core::Item& note) {
        if (selection_.kind == Selection::Kind::Trash) showSelection(Selection::all());
        clearQuery();
        setPreview(false);
        openNote(note.id, FocusIntent::Auto);
        app_.bump();
      },
      [this](std::exception_ptr failure) { app_.errorToast(app_.messageOf(failure)); });
}

void MainView::promptNewNotebook() { sidebar_->promptNewNotebook(); }

void MainView::pickAndAttach() {
  bridge::HostBridge::Files& files = app_.platform().files();
  runOffGui(
      this, [&files] { return files.pick(); },
      [this](std::vector<bridge::FileEntry> picked) {
        if (!picked.empty()) attachFiles(std::move(picked));
      },
      [this](std::exception_ptr failure) { app_.errorToast(app_.messageOf(failure)); });
}

void MainView::attachFiles(std::vector<bridge::FileEntry> files) {
  if (files.empty()) return;
  bridge::HostBridge::Files& host = app_.platform().files();
  core::Repository& repo = app_.repo();
  const i18n::Language language = app_.texts().language();
  const i18n::Texts& texts = app_.texts();
  runOffGui(
      this,
      [&host, &repo, &texts, language, files = std::move(files)] {
        AttachOutcome outcome;
        const std::string limit = i18n::formatSize(language, core::maxAttachmentBytes);
        auto tooBig = [&](const std::string& name) {
          return QString::fromStdString(texts.t("ed.tooBig", {{"name", name}, {"size", limit}}));
        };
        for (const bridge::FileEntry& file : files) {
          // Refused before it is read.
          if (file.size > static_cast<std::uint64_t>(core::maxAttachmentBytes)) {
            try {
              host.read(file.token);  // releases the token
            } catch (const std::exception&) {
            }
            outcome.failures.push_back(tooBig(file.name));
            continue;
          }
          try {
            const bridge::Bytes bytes = host.read(file.token);
            const core::Item resource = repo.addAttachment(bytes, {mimeFromName(file.name), file.name});
            outcome.links.push_back(core::attachmentLink(resource));
            outcome.names.push_back(file.name);
          } catch (const PickedFileTooLargeError&) {
            outcome.failures.push_back(tooBig(file.name));  // it grew past the limit since it was picked
          } catch (const std::exception& e) {
            outcome.failures.push_back(QString::fromStdString(texts.t("ed.attachError", {{"name", file.name}}) + ": " +
                                                              core::attachmentErrorMessage(e, language)));
          }
        }
        return outcome;
      },
      [this, &repo](AttachOutcome outcome) {
        for (const QString& failure : outcome.failures) app_.errorToast(failure);
        if (outcome.links.empty()) return;
        std::string names;
        for (const std::string& name : outcome.names) names += (names.empty() ? "" : ", ") + name;
        const QString attached = app_.t("ed.attached", {{"name", names}});
        if (handle_) {
          for (const std::string& link : outcome.links) handle_->insertBlock(link);
          app_.bump();
          app_.toast(attached);
          return;
        }
        std::string body;
        for (const std::string& link : outcome.links) body += (body.empty() ? "" : "\n\n") + link;
        runOffGui(
            this, [&repo, body] { return repo.createNote({.body = body}); },
            [this, attached](const core::Item& note) {
              showSelection(Selection::all());
              openNote(note.id, FocusIntent::Auto);
              app_.bump();
              app_.toast(attached);
            },
            [this](std::exception_ptr failure) { app_.errorToast(app_.messageOf(failure)); });
      },
      [this](std::exception_ptr failure) { app_.errorToast(app_.messageOf(failure)); });
}

void MainView::closeWindow() {
  whenSettled(
      app_.flushes().flushAll(), this,
      [this] {
        discardUntouchedThen([this] {
          try {
            app_.platform().hideWindow();
          } catch (const std::exception&) {
          }
        });
      },
      [this](std::exception_ptr failure) {
        app_.errorToast(app_.t("ed.saveFailed", {{"message", app_.messageOf(failure).toStdString()}}));
      });
}

// Closing the note would discard a new one left untouched; leaving the app must too.
void MainView::discardUntouchedThen(std::function<void()> next) {
  NoteView* open = notePane_->view();
  std::shared_ptr<core::EditSession> session = open ? open->session() : nullptr;
  if (!session) return next();
  runOffGui(
      this, [session] { return session->discardIfEmpty().get(); }, [next](bool) { next(); },
      [next](std::exception_ptr) { next(); });
}

void MainView::quit() {
  whenSettled(
      app_.flushes().flushAll(), this,
      [this] {
        discardUntouchedThen([this] {
          try {
            app_.platform().quit();
          } catch (const std::exception&) {
          }
        });
      },
      [this](std::exception_ptr) {
        try {
          app_.platform().quitCancel();
        } catch (const std::exception&) {
        }
        askQuitQuestion();
      });
}

void MainView::askQuitQuestion() {
  if (quitQuestion()) return;
  auto* question = new Modal(modals_, app_.t("quit.title"), {.lockExempt = true});
  auto* text = new QLabel(app_.t("quit.body"));
  text->setWordWrap(true);
  question->body()->addWidget(text);
  QPushButton* anyway = question->addFooterButton(app_.t("quit.anyway"), ButtonKind::Danger);
  QPushButton* stay = question->addFooterButton(app_.t("quit.stay"), ButtonKind::Primary);
  stay->setProperty("knAutofocus", true);
  connect(stay, &QPushButton::clicked, question, &Modal::closeLayer);
  connect(anyway, &QPushButton::clicked, this, [this, question] {
    question->closeLayer();
    try {
      app_.platform().quit();
    } catch (const std::exception&) {
    }
  });
  quitQuestion_ = question;
  question->showModal();
}

void MainView::openHelp(const std::string& kind) {
  try {
    app_.platform().openHelp(kind, std::string(i18n::languageCode(app_.texts().language())));
  } catch (...) {
    app_.errorToast(app_.messageOf(std::current_exception()));
  }
}

void MainView::select(const Selection& selection) {
  showSelection(selection);
  clearQuery();
  layout_->setDrawerOpen(false, false);
}

void MainView::showSelection(const Selection& selection) {
  restored_ = true;
  selection_ = selection;
  sidebar_->setSelection(selection);
  list_->setSelection(selection);
  refreshEmptyState();
  keepLeftView();
}

void MainView::clearQuery() {
  query_.clear();
  list_->setQuery(QString());
  refreshEmptyState();
}

void MainView::openNote(const std::optional<std::string>& id, FocusIntent intent) {
  restored_ = true;
  openNote_ = id;
  focusIntent_ = intent;
  list_->setOpenNote(id);
  notePane_->open(id, intent, preview_);
  pane_->setCurrentWidget(id ? static_cast<QWidget*>(notePane_) : emptyState_);
  refreshEmptyState();
  keepLeftView();
}

void MainView::closeIfOpen(const QString& id) {
  if (openNote_ == id.toStdString()) openNote(std::nullopt);
}

void MainView::enterEditor() {
  if (handle_) {
    notePane_->view()->focusMain();
  } else {
    focusIntent_ = FocusIntent::Body;
    notePane_->setFocusIntent(FocusIntent::Body);
  }
}

void MainView::setPreview(bool preview) {
  preview_ = preview;
  notePane_->setPreview(preview);
  keepLeftView();
}

void MainView::restoreLeftView() {
  core::Repository& repo = app_.repo();
  core::ItemStore& store = *app_.services().store;
  runOffGui(
      this, [&repo, &store] { return readLeftView(repo, store); },
      [this](const LeftView& left) {
        // What the user did meanwhile wins.
        if (restored_) return;
        restored_ = true;
        for (const std::string& id : left.collapsed) sidebar_->setCollapsed(id, true);
        showSelection(left.selection);
        preview_ = left.preview;
        if (left.noteId) openNote(left.noteId);
      },
      [this](std::exception_ptr) { restored_ = true; });
}

void MainView::keepLeftView() {
  if (!restored_) return;
  LeftView left{.selection = selection_, .noteId = openNote_, .preview = preview_, .collapsed = {}};
  left.collapsed.assign(sidebar_->collapsedIds().begin(), sidebar_->collapsedIds().end());
  if (left == kept_) return;
  kept_ = std::move(left);
  if (!writing_.isValid()) writeKept();
}

// One write at a time, so an older view never lands after a newer one.
void MainView::writeKept() {
  // The store lives as long as the vault is open, which outlasts this view.
  core::ItemStore& store = *app_.services().store;
  writing_ = QtConcurrent::run(workPool(), [&store, left = kept_] {
    writeLeftView(store, left);
    return left;
  });
  whenSettled(
      writing_, this,
      [this](const LeftView& written) {
        written_ = written;
        writing_ = {};
        if (!(written == kept_)) writeKept();
      },
      [this](std::exception_ptr) { writing_ = {}; });
}

// A trashed notebook takes its nested notebooks along: the selection falls back to all
// notes when the selected one went with it.
void MainView::onNotebookTrashed() {
  if (selection_.kind != Selection::Kind::Notebook) return;
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, id = selection_.id] { return repo.get(id); },
      [this, id = selection_.id](const std::optional<core::Item>& notebook) {
        if (selection_ != Selection::notebook(id)) return;
        if (!notebook || notebook->deleted || notebook->trashedAt) select(Selection::all());
      },
      [](std::exception_ptr) {});
}

void MainView::setDragOver(bool dragOver) {
  dragOver_ = dragOver;
  notePane_->setDragOver(dragOver);
  refreshEmptyState();
}

void MainView::refreshEmptyState() {
  const auto known = counts();
  emptyState_->setInput({
      .totalNotes = known ? std::optional<std::int64_t>(known->total) : std::nullopt,
      .selection = selection_,
      .queryBlank = QString::fromStdString(query_).trimmed().isEmpty(),
      .dragOver = dragOver_,
      .hasAccount = app_.hasAccount(),
      .syncing = app_.syncStatus().phase == sync::SyncPhase::Syncing,
  });
}

void MainView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  window()->installEventFilter(this);
  if (!foreground_)
    foreground_ = new ForegroundTracker(
        window(), [this](bool foreground) { app_.setForeground(foreground); }, this);
}

bool MainView::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the window saves what is pending; failures show when closing or quitting.
  if (watched == window() && event->type() == QEvent::WindowDeactivate) app_.flushes().flushAll().onFailed([] {});
  return QWidget::eventFilter(watched, event);
}

void MainView::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!painted_) {
    painted_ = true;
    emit firstPaint();
  }
}

}  // namespace kn::ui

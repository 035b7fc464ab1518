/*
 * Shows one note and keeps it in step with the store. The constructor starts an asynchronous load;
 * the answer either shows a not-found page or runs show(), which builds the widgets top to bottom
 * and then opens an edit session unless the note is trashed. Typed text goes from the editor
 * through handOver() to the controller, and code that needs the current body calls handOver()
 * first. Repository work runs off the GUI thread and its answers return to it, with sequence
 * numbers or tickets marking those that may have gone stale. The app's version signal triggers
 * reconcile() and the refreshes, while close() hands the session to the caller.
 */
#include "ui/note/note_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "core/errors/error_message.h"
#include "core/session/note_attachments.h"
#include "ui/dialogs/icons.h"
#include "ui/editor/markdown_editor.h"
#include "ui/editor/spell_checker.h"
#include "ui/list/screen_text.h"
#include "ui/note/attachment_bar.h"
#include "ui/note/drop_overlay.h"
#include "ui/note/format_bar.h"
#include "ui/note/note_toolbar.h"
#include "ui/note/tag_bar.h"
#include "ui/preview/preview_page.h"
#include "ui/preview/preview_view.h"
#include "ui/preview/render_note_html.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/trash_toast.h"
#include "ui/shell/work_pool.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

constexpr std::int64_t kTitleDelayMs = 150;

// ids and names are parallel lists: the same index means the same tag, which tagNames() relies on.
// The result is shared and const, so it can be built on a worker and passed to the GUI thread
// without copying the lists.
std::shared_ptr<const TagChoices> tagChoicesOf(const std::vector<core::Item>& tags) {
  auto choices = std::make_shared<TagChoices>();
  choices->ids.reserve(tags.size());
  choices->names.reserve(static_cast<qsizetype>(tags.size()));
  for (const core::Item& tag : tags) {
    choices->ids.push_back(tag.id);
    choices->names.push_back(QString::fromStdString(tag.name));
  }
  return choices;
}

// Runs `step` on the GUI thread while `target` lives; callbacks of the session arrive on
// its worker.
template <class Step>
void onGui(QPointer<NoteView> target, Step step) {
  // The call is posted to the application object, not to the view, because the view may be
  // destroyed while a worker is posting. The pointer is tested inside the step, on the GUI thread,
  // where the view cannot vanish between the test and the call.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [target, step = std::move(step)]() mutable {
        if (target) step(*target);
      },
      Qt::QueuedConnection);
}

QFrame* rule(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setProperty("knRole", "rule");
  return line;
}

}  // namespace

// Only the layout exists when the constructor returns; the other widgets follow when load() is
// answered. Signals can arrive before that, so the handlers connected here and the methods they
// call have to cope with null widgets.
NoteView::NoteView(AppContext& app, bridge::TimerQueue& timers, Options options, QWidget* parent)
    : QWidget(parent),
      app_(app),
      timers_(timers),
      controller_(std::move(options.noteId), options.focus, options.preview),
      kept_(std::move(options.kept)) {
  setProperty("knRole", "surface");
  setAttribute(Qt::WA_StyledBackground);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  connect(&app_, &AppContext::versionChanged, this, [this] {
    if (controller_.trashed()) closeIfRestored();
    // For a trashed note this returns at once, because there is no session; closeIfRestored()
    // covers that case.
    reconcile();
    // Notebooks made or renamed while the note is open are offered too.
    if (controller_.note()) refreshNotebooks();
    refreshTags();
    refreshAttachments();
    if (!controller_.editable()) refreshPreview();
  });
  connect(&app_.theme(), &Theme::changed, this, [this] {
    // show() gives the controller its note and builds the editor in one call on the GUI thread, so
    // a note here means that editor_ exists too.
    if (!controller_.note()) return;
    if (banner_) applyBannerTheme();
    const ThemePalette& palette = app_.theme().palette();
    editor_->setLook(editorLook(palette, app_.theme().fonts().ui, app_.theme().fonts().mono));
    if (previewView_) previewView_->setTheme(previewTheme(palette));
  });
  connect(&app_, &AppContext::languageChanged, this, [this] {
    // The notebook entries contain translated texts, for no notebook and for untitled ones, so
    // they have to be built again in the new language.
    refreshNotebooks();
    refreshAttachments();
    if (previewView_) {
      previewView_->setLanguage(QString::fromStdString(std::string(i18n::languageCode(app_.texts().language()))));
    }
  });
  load();
}

// close() sets the function to null after calling it, so a view that was closed first does not
// unregister twice.
NoteView::~NoteView() {
  if (unregisterFlush_) unregisterFlush_();
}

void NoteView::fail(std::exception_ptr failure) { app_.errorToast(app_.messageOf(failure)); }

// An id that is unknown, or that belongs to an item which is not a note, leads to the not-found
// page. A failed read only shows a toast and builds nothing.
void NoteView::load() {
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, id = noteId()] { return repo.get(id); },
      [this](const std::optional<core::Item>& note) {
        if (!note || note->type != core::ItemType::Note) {
          showNotFound();
          return;
        }
        show(*note);
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteView::showNotFound() {
  controller_.showNotFound();
  auto* box = new QWidget(this);
  auto* layout = new QVBoxLayout(box);
  layout->setAlignment(Qt::AlignCenter);
  auto* icon = new Icon("allNotes", 32, box);
  icon->setProperty("knText", "faint");
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  auto* title = new QLabel(box);
  title->setProperty("knText", "strong");
  layout->addWidget(title, 0, Qt::AlignHCenter);
  auto* text = new QLabel(box);
  text->setProperty("knText", "muted");
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignHCenter);
  layout->addWidget(text, 0, Qt::AlignHCenter);
  layout_->addWidget(box, 1);
  app_.withTexts(box, [this, title, text] {
    title->setText(screenText(app_.texts(), "note.notFound"));
    text->setText(screenText(app_.texts(), "note.notFoundText"));
  });
}

// The builders append to the same layout, so the order of the calls is the order on screen. The
// controller must have the note first, because the builders read it, and buildBody() must come
// before openSession(), which reads the editor.
void NoteView::show(const core::Item& note) {
  controller_.show(note);
  const bool trashed = controller_.trashed();
  if (trashed) buildBanner();
  buildToolbar();
  buildTitle();
  buildTags();
  if (!trashed) buildFormatBar();
  buildBody();
  if (trashed) {
    // Runs on a later turn of the event loop, once the rest of this build is done.
    if (controller_.openingFocus() == NoteController::Focus::Main) QTimer::singleShot(0, this, [this] { focusMain(); });
  } else {
    openSession(note);
  }
  refreshNotebooks();
  refreshTags();
  refreshAttachments();
  if (!controller_.editable()) refreshPreview();
  if (banner_) applyBannerTheme();
  // Needs the parts that the builders put into column_, so it runs after them.
  updateColumn();
}

// The banner's colour and icon are held in its style sheet and pixmap.
void NoteView::applyBannerTheme() {
  const ThemePalette& palette = app_.theme().palette();
  banner_->setStyleSheet(QStringLiteral("background: %1;").arg(styleColor(palette.highlight)));
  restoreButton_->setIcon(QIcon(iconPixmap("restore", 15, themeColor(palette.text), devicePixelRatioF())));
}

// The session is shared and can outlive the view, so its callbacks hold a guarded pointer instead
// of this, and go through onGui() before they touch a widget.
void NoteView::openSession(const core::Item& note) {
  QPointer<NoteView> self(this);
  // Copied, so that the session's text lookup does not reach into the view or the app. The session
  // keeps the language the note was opened in.
  const i18n::Language language = app_.texts().language();
  core::EditSessionOptions options;
  options.titleDelayMs = kTitleDelayMs;
  options.onSaved = [self](const core::Item& saved) {
    onGui(self, [saved](NoteView& view) {
      view.controller_.saved(saved);
      view.app_.bump();
    });
  };
  options.onError = [self](std::exception_ptr error) {
    onGui(self, [error](NoteView& view) {
      view.app_.errorToast(
          screenText(view.app_.texts(), "ed.saveFailed", {{"message", view.app_.messageOf(error).toStdString()}}));
    });
  };
  options.onRecreated = [self](const core::Item& made) {
    onGui(self, [made](NoteView& view) {
      view.app_.toast(screenText(view.app_.texts(), "note.deletedElsewhere"));
      emit view.openRequested(QString::fromStdString(made.id));
    });
  };
  std::shared_ptr<core::EditSession> session = core::EditSession::open(
      app_.repo(), note, timers_, [language](std::string_view key) { return screenText(language, key).toStdString(); },
      std::move(options));
  // Passes the text as the editor returns it, not the stored body, so that the controller starts
  // from the same form that handOver() gives it later.
  controller_.attach(session, editor_->getDoc());

  // What a session kept after a failed save still holds wins over the stored text.
  if (kept_) {
    // Title and body are carried over separately: a part that is not set leaves the field as the
    // stored note filled it. The old session is let go afterwards, so this happens once.
    const NoteController::CarriedOver carried = controller_.carryOver(*kept_);
    if (carried.title) title_->setText(QString::fromStdString(*carried.title));
    if (carried.body) showBody(*carried.body);
    kept_.reset();
  }

  // The callback must run on the GUI thread, since it reads the editor. It holds the session
  // itself, so the save is still waited for when the view has gone; the blocking get() runs in the
  // work pool.
  unregisterFlush_ = app_.flushes().registerFlush([self, session] {
    if (self) self->handOver();
    return QtConcurrent::run(workPool(), [session] { session->flush().get(); });
  });

  switch (controller_.openingFocus()) {
    case NoteController::Focus::Main:
      focusMain();
      break;
    case NoteController::Focus::Title:
      focusTitle();
      break;
    case NoteController::Focus::Editor:
      editor_->setFocus(Qt::OtherFocusReason);
      break;
    case NoteController::Focus::None:
      break;
  }
  // Comes last, when the session, any carried-over text and the flush are in place.
  emit ready();
}

// The editor's last text has to reach the session before the controller lets go of it. Afterwards
// the caller holds the session and the view no longer takes part in flushes.
std::shared_ptr<core::EditSession> NoteView::close() {
  handOver();
  if (unregisterFlush_) {
    unregisterFlush_();
    unregisterFlush_ = nullptr;
  }
  return controller_.detach();
}

// ---- building

void NoteView::buildBanner() {
  banner_ = new QWidget(this);
  banner_->setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QHBoxLayout(banner_);
  layout->setContentsMargins(14, 8, 14, 8);
  auto* text = new QLabel(banner_);
  layout->addWidget(text, 1);
  restoreButton_ = new QPushButton(banner_);
  app_.withTexts(banner_, [this, text] {
    text->setText(screenText(app_.texts(), "ed.trashBanner"));
    restoreButton_->setText(screenText(app_.texts(), "ed.restore"));
  });
  connect(restoreButton_, &QPushButton::clicked, this, &NoteView::restoreFromTrash);
  layout->addWidget(restoreButton_);
  layout_->addWidget(banner_);
}

void NoteView::buildToolbar() {
  const core::Item& note = *controller_.note();
  toolbar_ = new NoteToolbar(app_, controller_.trashed(), controller_.preview(), note.pinnedAt.has_value(), this);
  connect(toolbar_, &NoteToolbar::notebookChosen, this, &NoteView::setNotebook);
  connect(toolbar_, &NoteToolbar::previewRequested, this, [this](bool preview) {
    // Hands the text over before the signal goes out, so whoever reacts to it finds the session up
    // to date.
    if (preview) handOver();
    emit previewRequested(preview);
  });
  connect(toolbar_, &NoteToolbar::attachRequested, this, &NoteView::attachRequested);
  connect(toolbar_, &NoteToolbar::historyRequested, this, &NoteView::historyRequested);
  connect(toolbar_, &NoteToolbar::pinRequested, this, &NoteView::setPinned);
  connect(toolbar_, &NoteToolbar::trashRequested, this, &NoteView::moveToTrash);
  layout_->addWidget(toolbar_);
  layout_->addWidget(rule(this));
}

void NoteView::buildTitle() {
  title_ = new TitleField(QString::fromStdString(controller_.note()->title), this);
  app_.withTexts(title_, [this] {
    title_->setPlaceholderText(screenText(app_.texts(), "note.titlePlaceholder"));
    title_->setAccessibleName(title_->placeholderText());
  });
  title_->setReadOnly(controller_.trashed());
  title_->setStyleSheet(
      QStringLiteral("QLineEdit, QLineEdit:focus { border: none; background: transparent;"
                     " font-size: 24px; font-weight: 700; padding: 18px 0 4px 0; }"));
  // textEdited fires for typing only and not for setText(), so a title adopted from the store or
  // carried over is not sent back to the session as an edit.
  connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (session()) session()->setTitle(text.toStdString());
  });
  connect(title_, &QLineEdit::returnPressed, this, [this] {
    if (editor_ && controller_.editable()) editor_->setFocus(Qt::OtherFocusReason);
  });
  layout_->addWidget(title_);
  // Members of column_ get their side margins from updateColumn(), which keeps their text on one
  // line with each other.
  column_.push_back(title_);
}

void NoteView::buildTags() {
  tagBar_ = new TagBar(app_, controller_.trashed(), this);
  connect(tagBar_, &TagBar::saveRequested, this, &NoteView::saveTags);
  layout_->addWidget(tagBar_);
  column_.push_back(tagBar_);
}

void NoteView::buildFormatBar() {
  formatBar_ = new FormatBar(app_, this);
  connect(formatBar_, &FormatBar::formatRequested, this, [this](FormatCommand command) {
    // Formatting changes the editor's text, so it is ignored while the preview is shown.
    if (editor_ && !controller_.preview()) editor_->format(command);
  });
  layout_->addWidget(rule(this));
  layout_->addWidget(formatBar_);
  layout_->addWidget(rule(this));
  column_.push_back(formatBar_);
}

// Creates the editor page only. The preview page is added by applyEditable() at the end, if the
// note cannot be edited now, or else on the first switch to the preview.
void NoteView::buildBody() {
  body_ = new QStackedWidget(this);
  const ThemePalette& palette = app_.theme().palette();
  editor_ = new MarkdownEditor(QString::fromStdString(controller_.note()->body), QString(), controller_.editable(),
                               editorLook(palette, app_.theme().fonts().ui, app_.theme().fonts().mono), body_);
  editor_->setFrameShape(QFrame::NoFrame);
  app_.withTexts(editor_, [this] {
    editor_->setPlaceholder(screenText(app_.texts(), "note.bodyPlaceholder"));
    editor_->setAccessibleName(screenText(app_.texts(), "note.bodyPlaceholder"));
  });
  app_.withSpellChecker(editor_, [this](const std::shared_ptr<SpellChecker>& checker) {
    // The callback can receive a null checker; the editor is then left as it is.
    if (checker) editor_->setSpellChecker(checker);
  });
  connect(editor_, &MarkdownEditor::bodySettled, this, &NoteView::handOver);
  // This calls the editor's own handOver(), not the one of this view.
  connect(editor_, &MarkdownEditor::blurred, this, [this] { editor_->handOver(); });
  body_->addWidget(editor_);
  layout_->addWidget(body_, 1);

  // A child of the view but in no layout: updateColumn() and setDragOver() place it over the body
  // by hand.
  dropOverlay_ = new DropOverlay(app_.theme(), this);
  app_.withTexts(dropOverlay_, [this] { dropOverlay_->setText(screenText(app_.texts(), "ed.dropHere")); });
  dropOverlay_->hide();

  attachBar_ = new AttachmentBar(this);
  connect(attachBar_, &AttachmentBar::saveRequested, this,
          [this](const QString& id) { saveAttachment(id.toStdString()); });
  layout_->addWidget(rule(this));
  layout_->addWidget(attachBar_);
  column_.push_back(attachBar_);
  applyEditable();
}

// One padding is worked out from the view's width and applied to each part in the way that part
// allows. Before the note is built column_ is empty, so an early resize does nothing here.
void NoteView::updateColumn() {
  const int padding = textColumnPadding(width());
  for (QWidget* part : column_) {
    if (part == formatBar_) {
      // The format bar starts 7px further out than the text: a padding of 40 gives side margins of
      // 33.
      static_cast<QHBoxLayout*>(part->layout())->setContentsMargins(padding - 7, 3, padding - 7, 3);
    } else if (part == title_) {
      // The title is a line edit without a layout, so the general branch below would use a null
      // pointer for it.
      title_->setTextMargins(padding, 0, padding, 0);
    } else {
      // Only left and right change; each bar keeps its own top and bottom margins.
      QMargins margins = part->layout()->contentsMargins();
      margins.setLeft(padding);
      margins.setRight(padding);
      part->layout()->setContentsMargins(margins);
    }
  }
  if (dropOverlay_ && body_) dropOverlay_->setGeometry(body_->geometry());
}

void NoteView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateColumn();
}

// ---- body, preview and editing state

QString NoteView::bodyText() const {
  // The editor comes first because it may hold typing that has not been handed over yet. Without
  // an editor the stored body is used, or an empty text while no note is loaded.
  if (editor_) return editor_->getDoc();
  return controller_.note() ? QString::fromStdString(controller_.note()->body) : QString();
}

// The editor shows a body the session already holds.
void NoteView::showBody(const std::string& body) {
  // The text is read back from the editor instead of passing on body, so the controller records
  // exactly what the editor now returns.
  editor_->setDoc(QString::fromStdString(body));
  controller_.showBody(editor_->getDoc());
}

// Passes the editor's whole text to the controller. When that answers true, the attachment list is
// read again, since it is derived from the body. Does nothing before the editor exists, so callers
// need not check.
void NoteView::handOver() {
  if (!editor_) return;
  if (controller_.handOver(editor_->getDoc())) refreshAttachments();
}

void NoteView::applyEditable() {
  if (!editor_) return;
  const bool editable = controller_.editable();
  // Must come before the preview is refreshed, because refreshPreview() renders the session's body
  // and not the editor's.
  if (!editable) handOver();
  editor_->setEditable(editable);
  if (formatBar_) formatBar_->setEnabled(editable);
  if (editable) {
    body_->setCurrentWidget(editor_);
    return;
  }
  // Made on first need and kept after that, so later switches only change the page of the stack.
  if (!previewView_) {
    previewView_ =
        new PreviewView(screenText(app_.texts(), "note.preview"), previewTheme(app_.theme().palette()),
                        QString::fromStdString(std::string(i18n::languageCode(app_.texts().language()))), body_);
    connect(previewView_, &PreviewView::actionPressed, this, &NoteView::onPreviewAction);
    body_->addWidget(previewView_);
  }
  body_->setCurrentWidget(previewView_);
  refreshPreview();
}

// Asking for the current mode returns early, which saves a new rendering and leaves the focus
// alone.
void NoteView::setPreview(bool preview) {
  if (preview == controller_.preview()) return;
  // Done while the controller is still in the editing state.
  if (preview) handOver();
  // The widget with the focus is about to be hidden; the keys follow to the one shown.
  const QWidget* focused = QApplication::focusWidget();
  // No focus at all counts as focus in the body, so the shown page takes the keys then too. Focus
  // in the title or the tags is left where it is. This has to be read before the switch, which
  // hides the focused widget.
  const bool focusInBody = body_ && (!focused || body_->isAncestorOf(focused));
  controller_.setPreview(preview);
  if (toolbar_) toolbar_->setPreview(preview);
  applyEditable();
  if (focusInBody) focusMain();
}

void NoteView::setDragOver(bool over) {
  if (!dropOverlay_) return;
  dropOverlay_->setVisible(over && controller_.takesFiles());
  if (over) {
    dropOverlay_->setGeometry(body_->geometry());
    // Siblings created later, such as the attachment bar, would otherwise be stacked above the
    // overlay.
    dropOverlay_->raise();
  }
}

void NoteView::refreshPreview() {
  if (!previewView_) return;
  // Requests can finish out of order. If number 4 answers after 5 has been asked for, 4 no longer
  // equals previewSequence_ and its HTML is dropped, so an older body cannot replace a newer one.
  const std::uint64_t sequence = ++previewSequence_;
  const std::string body =
      session() ? session()->body() : (controller_.note() ? controller_.note()->body : std::string());
  core::Repository& repo = app_.repo();
  // The worker gets copies of the body and the fetcher and does not touch the view. Attachments
  // may have to be downloaded, so both reading them and rendering stay off the GUI thread.
  runOffGui(
      this,
      [&repo, body, fetch = blobFetcher()] {
        const core::NoteAttachments found = core::noteAttachments(repo, body, fetch);
        AttachmentMap map;
        for (const auto& [id, attachment] : found.preview) {
          map.emplace(id, PreviewAttachment{attachment.filename, attachment.mime, attachment.dataUri});
        }
        return renderNoteHtml(body, map);
      },
      [this, sequence](const std::string& html) {
        if (sequence == previewSequence_ && previewView_) previewView_->setBodyHtml(html);
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteView::onPreviewAction(const PreviewAction& action) {
  switch (action.kind) {
    case PreviewAction::Kind::Resource:
      saveAttachment(action.id.toStdString());
      return;
    case PreviewAction::Kind::Url:
      try {
        app_.platform().openExternal(action.url.toStdString());
      } catch (const std::exception&) {
        // The host's reason names the address and its scheme, which tells the user nothing.
        app_.errorToast(screenText(app_.texts(), "ed.linkFailed"));
      }
      return;
    case PreviewAction::Kind::Note: {
      core::Repository& repo = app_.repo();
      runOffGui(
          this, [&repo, id = action.id.toStdString()] { return repo.get(id); },
          [this](const std::optional<core::Item>& note) {
            // A link to an item that is missing or is not a note does nothing.
            if (note && note->type == core::ItemType::Note) emit openRequested(QString::fromStdString(note->id));
          },
          [this](std::exception_ptr failure) { fail(failure); });
      return;
    }
    case PreviewAction::Kind::Task: {
      // The answer is the whole new body, or nothing when there is no change to make.
      const std::optional<std::string> next = controller_.toggleTask(action.line);
      if (!next) return;
      // An edit of the one line, not a new text: the editor's history is kept and the
      // toggle can be undone like typing.
      const QStringList lines = QString::fromStdString(*next).split(u'\n');
      // Line numbers count from zero: in a body of two lines, 1 is the second. The range is
      // checked because at() does not accept an index outside the list.
      if (action.line >= 0 && action.line < lines.size()) editor_->replaceLine(action.line, lines.at(action.line));
      // Replacing one line is enough only if the editor and the session agreed on the rest. If
      // they still differ, the whole text is set, so that both end up with the same body.
      if (editor_->getDoc().toStdString() != *next) editor_->setDoc(QString::fromStdString(*next));
      controller_.showBody(editor_->getDoc());
      refreshPreview();
      return;
    }
    case PreviewAction::Kind::None:
      return;
  }
}

// ---- reconciliation with the stored note

void NoteView::reconcile() {
  // Handing over first lets the comparison with the store include the latest typing. Without a
  // ticket there is nothing to do now. weigh() reads the store on a worker, and settle() decides
  // back on the GUI thread.
  if (!session()) return;
  handOver();
  const std::optional<NoteController::Ticket> ticket = controller_.beginReconcile();
  if (!ticket) return;
  core::Repository& repo = app_.repo();
  core::ItemStore& store = *app_.services().store;
  runOffGui(
      this, [&repo, &store, ticket = *ticket] { return NoteController::weigh(repo, store, ticket); },
      [this, ticket = *ticket](const NoteController::Weighed& weighed) {
        // Reads the editor again, because the user may have typed while the worker was weighing.
        applySettled(controller_.settle(ticket, weighed, editor_->getDoc()));
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteView::applySettled(const NoteController::Settled& settled) {
  switch (settled.step) {
    case NoteController::Step::Ignore:
      return;
    // Starts over with a new ticket.
    case NoteController::Step::Again:
      reconcile();
      return;
    case NoteController::Step::Close:
      emit gone(QString::fromStdString(noteId()));
      return;
    // The title and the text on screen stay as they are; only the pin is brought up to date.
    case NoteController::Step::KeepLocal:
      toolbar_->setPinned(controller_.note()->pinnedAt.has_value());
      return;
    // Title and body are replaced only where they are set, so a field that is not set keeps its
    // text, cursor and history. The notebook and the tags are shown again from the adopted note.
    case NoteController::Step::Adopt:
      if (settled.title) title_->setText(QString::fromStdString(*settled.title));
      if (settled.body) showBody(*settled.body);
      toolbar_->setPinned(controller_.note()->pinnedAt.has_value());
      refreshNotebooks();
      refreshChips();
      return;
  }
}

// ---- notebooks, tags, pin, trash

void NoteView::refreshNotebooks() {
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo] { return repo.notebookTree(); },
      [this](const std::vector<core::NotebookNode>& tree) {
        if (!toolbar_ || !controller_.note()) return;
        toolbar_->setNotebooks(tree, controller_.note()->notebookId);
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteView::setNotebook(const QString& id) {
  if (!session()) return;
  core::NotePatch patch;
  // The empty id of the first entry becomes an empty optional, which stands for no notebook.
  patch.notebookId = id.isEmpty() ? std::optional<core::ItemId>() : std::optional<core::ItemId>(id.toStdString());
  // The update is started here on the GUI thread and only the waiting moves to a worker. share()
  // makes the future copyable, so the worker's lambda can hold it.
  auto saved = session()->update(patch).share();
  runOffGui(
      this, [saved] { return saved.get(); }, [this](const std::optional<core::Item>&) { app_.bump(); },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteView::refreshTags() {
  if (!controller_.note()) return;
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, id = noteId()] { return std::pair(tagChoicesOf(repo.listTags()), repo.get(id)); },
      [this](const std::pair<std::shared_ptr<const TagChoices>, std::optional<core::Item>>& answer) {
        const std::optional<core::Item>& note = controller_.note();
        // A note that is no longer in the store counts as unchanged, so its chips keep the tags
        // last known. allTags_ is dereferenced here without a check, so it must point to a list,
        // even an empty one, from the start.
        const bool sameIds = !answer.second || (note && note->tagIds == answer.second->tagIds);
        // Every change of the vault asks again; rebuilding the chips for the same tags
        // would only cost the GUI thread.
        if (sameIds && *answer.first == *allTags_) return;
        allTags_ = answer.first;
        if (answer.second) controller_.setTagIds(answer.second->tagIds);
        refreshChips();
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

// The names come in the order of the full tag list, not in the order of the note's ids. An id that
// is missing from that list is left out.
QStringList NoteView::tagNames() const {
  QStringList names;
  const std::optional<core::Item>& note = controller_.note();
  if (!note) return names;
  for (std::size_t i = 0; i < allTags_->ids.size(); ++i) {
    if (std::find(note->tagIds.begin(), note->tagIds.end(), allTags_->ids[i]) != note->tagIds.end()) {
      names.push_back(allTags_->names.at(static_cast<qsizetype>(i)));
    }
  }
  return names;
}

QLineEdit* NoteView::tagInput() const { return tagBar_ ? tagBar_->input() : nullptr; }

void NoteView::refreshChips() {
  if (!tagBar_) return;
  tagBar_->setTags(tagNames(), allTags_->names);
}

// Writes to the repository directly, not through the session. The controller's ids and allTags_
// are both set before the chips are refreshed, because tagNames() joins the two.
void NoteView::saveTags(const QStringList& names) {
  std::vector<std::string> list;
  for (const QString& name : names) list.push_back(name.toStdString());
  core::Repository& repo = app_.repo();
  runOffGui(
      this,
      [&repo, id = noteId(), list] { return std::pair(repo.setNoteTags(id, list), tagChoicesOf(repo.listTags())); },
      [this](const std::pair<core::Item, std::shared_ptr<const TagChoices>>& answer) {
        allTags_ = answer.second;
        controller_.setTagIds(answer.first.tagIds);
        refreshChips();
        app_.bump();
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

// Completes a click on the pin: the toolbar has gone back to the stored state and changes only
// here, with what the store returned. After a failure it therefore still shows the old state.
void NoteView::setPinned(bool pinned) {
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, id = noteId(), pinned] { return repo.setPinned(id, pinned); },
      [this](const core::Item& note) {
        controller_.setPinnedAt(note.pinnedAt);
        toolbar_->setPinned(note.pinnedAt.has_value());
        app_.bump();
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteView::moveToTrash() {
  if (!session()) return;
  handOver();
  core::Repository& repo = app_.repo();
  std::shared_ptr<core::EditSession> session = this->session();
  const QString id = QString::fromStdString(noteId());
  runOffGui(
      this,
      [&repo, session, noteId = noteId()] {
        // Waits until the last typing is saved before the note is moved. If get() throws, the move
        // is skipped, the failure is shown and the note stays open.
        session->flush().get();
        return repo.moveToTrash(noteId);
      },
      [this, id](const core::TrashResult& result) {
        app_.bump();
        toastTrashed(app_, screenText(app_.texts(), "ed.movedToTrash"), result);
        emit gone(id);
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

// A trashed note has no session to notice a restore from the trash list; without this its
// banner would stay and offer a second restore.
void NoteView::closeIfRestored() {
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, id = noteId()] { return repo.get(id); },
      [this](const std::optional<core::Item>& note) {
        // A note that has been deleted for good closes the view as well as a restored one.
        if (!note || !note->trashedAt) emit gone(QString::fromStdString(noteId()));
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

// The view does not turn itself into an editable one. It reports gone() and leaves the next step
// to its owner.
void NoteView::restoreFromTrash() {
  core::Repository& repo = app_.repo();
  const QString id = QString::fromStdString(noteId());
  runOffGui(
      this, [&repo, noteId = noteId()] { return repo.restore(noteId); },
      [this, id](const std::vector<core::ItemId>&) {
        app_.bump();
        app_.toast(screenText(app_.texts(), "trash.restoredNote"));
        emit gone(id);
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

// ---- attachments

void NoteView::refreshAttachments() {
  // Reads the body from the editor, so a link just typed counts. The sequence number drops late
  // answers, as in refreshPreview(), but with a counter of its own, so the two refreshes do not
  // cancel each other.
  if (!attachBar_) return;
  const std::uint64_t sequence = ++attachmentSequence_;
  const std::string body = bodyText().toStdString();
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, body] { return core::noteAttachments(repo, body, {}, false).list; },
      [this, sequence](const std::vector<core::Item>& resources) {
        if (sequence == attachmentSequence_) attachBar_->setResources(resources, app_.texts().language());
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

// The function holds the sync service and not the view, so a worker can still call it after the
// view has closed.
core::EnsureBlob NoteView::blobFetcher() const {
  // The scheduler outlives every view; the fetch waits for the download off the GUI thread.
  return [sync = app_.services().sync](const core::BlobId& blobId) { sync->ensureBlob(blobId); };
}

// Reading, downloading and saving run in one worker step, which returns an outcome for the GUI
// thread to report. A cancelled save shows no message.
void NoteView::saveAttachment(const std::string& resourceId) {
  enum class Outcome { Saved, Cancelled, NotFound, NotDownloaded };
  core::Repository& repo = app_.repo();
  bridge::HostBridge::Files& files = app_.platform().files();
  runOffGui(
      this,
      [&repo, &files, resourceId, fetch = blobFetcher()] {
        std::optional<core::AttachmentData> attachment = repo.getAttachmentData(resourceId);
        if (!attachment) return Outcome::NotFound;
        // The attachment is known but its bytes are not here yet. It is read again after the
        // fetch: it may have disappeared meanwhile, or still be without data, and the two cases
        // are reported differently.
        if (!attachment->data) {
          fetch(attachment->resource.blobId);
          attachment = repo.getAttachmentData(resourceId);
          if (!attachment) return Outcome::NotFound;
        }
        if (!attachment->data) return Outcome::NotDownloaded;
        const std::string name = attachment->resource.filename.empty() ? "file" : attachment->resource.filename;
        return files.save(name, std::move(*attachment->data)) ? Outcome::Saved : Outcome::Cancelled;
      },
      [this](Outcome outcome) {
        const i18n::Texts& texts = app_.texts();
        if (outcome == Outcome::Saved) app_.toast(screenText(texts, "ed.saved"));
        if (outcome == Outcome::NotFound) app_.errorToast(screenText(texts, "attach.notFound"));
        if (outcome == Outcome::NotDownloaded) app_.errorToast(screenText(texts, "attach.notDownloaded"));
      },
      [this](std::exception_ptr failure) {
        // Rethrown only to learn its type: a standard exception gets the message meant for
        // attachments, anything else goes to the general fail().
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& error) {
          app_.errorToast(QString::fromStdString(core::attachmentErrorMessage(error, app_.texts().language())));
        } catch (...) {
          fail(failure);
        }
      });
}

// ---- the handle

void NoteView::insertBlock(const std::string& text) {
  // The check is made again here because the note may have stopped taking files since the caller
  // began. The text is handed over at once, so the session and the attachment list know the new
  // block without waiting for the editor to settle.
  if (!editor_ || !controller_.takesFiles()) return;
  editor_->insertBlock(QString::fromStdString(text));
  editor_->handOver();
  handOver();
}

// Hides QWidget::hasFocus() and asks about the editor alone: focus in the title or the tags gives
// false. undo() and redo() depend on this, so they leave the body alone while another field is in
// use.
bool NoteView::hasFocus() const { return editor_ && editor_->hasFocus(); }

void NoteView::undo() {
  if (hasFocus()) editor_->undo();
}

void NoteView::redo() {
  if (hasFocus()) editor_->redo();
}

void NoteView::focusTitle() {
  if (title_) title_->setFocus(Qt::OtherFocusReason);
}

// Takes the page that is showing: the editor if the note can be edited, otherwise the preview. The
// title is the last resort, and before the note is built even that does nothing.
void NoteView::focusMain() {
  if (editor_ && controller_.editable()) {
    editor_->setFocus(Qt::OtherFocusReason);
  } else if (previewView_) {
    previewView_->setFocus(Qt::OtherFocusReason);
  } else {
    focusTitle();
  }
}

}  // namespace kn::ui

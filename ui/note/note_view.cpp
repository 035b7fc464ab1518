#include "ui/note/note_view.h"

#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "core/model/note_body.h"
#include "core/session/note_attachments.h"
#include "i18n/desktop_text.h"
#include "i18n/format.h"
#include "ui/dialogs/icon_button.h"
#include "ui/dialogs/icons.h"
#include "ui/editor/markdown_editor.h"
#include "ui/editor/spell_checker.h"
#include "ui/list/screen_text.h"
#include "ui/note/tag_names.h"
#include "ui/preview/preview_page.h"
#include "ui/preview/preview_view.h"
#include "ui/preview/render_note_html.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/error_message.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

constexpr std::int64_t kTitleDelayMs = 150;
const QChar kFigureSpace(0x2007);

// Runs `step` on the GUI thread while `target` lives; callbacks of the session arrive on
// its worker.
template <class Step>
void onGui(QPointer<NoteView> target, Step step) {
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

// The dashed frame shown while files are dragged over the window.
class DropOverlay : public QWidget {
 public:
  DropOverlay(const Theme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setText(const QString& text) {
    text_ = text;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ThemePalette& palette = theme_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(9, 9, -9, -9);
    painter.setBrush(themeColor(palette.accentSoft));
    painter.setPen(QPen(themeColor(palette.accent), 2, Qt::DashLine));
    painter.drawRoundedRect(box, 12, 12);
    QFont bold = font();
    bold.setPixelSize(15);
    bold.setWeight(QFont::Bold);
    painter.setFont(bold);
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text_);
  }

 private:
  const Theme& theme_;
  QString text_;
};

}  // namespace

NoteView::NoteView(AppContext& app, core::TimerQueue& timers, Options options, QWidget* parent)
    : QWidget(parent),
      app_(app),
      timers_(timers),
      noteId_(std::move(options.noteId)),
      focus_(options.focus),
      preview_(options.preview),
      kept_(std::move(options.kept)) {
  setProperty("knRole", "surface");
  setAttribute(Qt::WA_StyledBackground);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  connect(&app_, &AppContext::versionChanged, this, [this] {
    reconcile();
    refreshTags();
    refreshAttachments();
    if (preview_ || trashed_) refreshPreview();
  });
  connect(&app_.theme(), &Theme::changed, this, [this] {
    if (!note_) return;
    applyTheme();
    refreshChips();
    const ThemePalette& palette = app_.theme().palette();
    editor_->setLook(editorLook(palette, app_.theme().fonts().ui, app_.theme().fonts().mono));
    if (previewView_) previewView_->setTheme(previewTheme(palette));
  });
  connect(&app_, &AppContext::languageChanged, this, [this] {
    refreshNotebooks();
    refreshChips();
    refreshAttachments();
    if (previewView_) {
      previewView_->setLanguage(QString::fromStdString(std::string(i18n::languageCode(app_.texts().language()))));
    }
  });
  load();
}

NoteView::~NoteView() {
  if (unregisterFlush_) unregisterFlush_();
}

void NoteView::fail(std::exception_ptr failure) { app_.errorToast(app_.messageOf(failure)); }

void NoteView::load() {
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, id = noteId_] { return repo.get(id); },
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
  notFound_ = true;
  loaded_ = true;
  focus_ = FocusIntent::Auto;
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

void NoteView::show(const core::Item& note) {
  note_ = note;
  known_.current = note.updatedAt;
  trashed_ = note.trashedAt.has_value();
  if (trashed_) buildBanner();
  buildToolbar();
  buildTitle();
  buildTags();
  if (!trashed_) buildFormatBar();
  buildBody();
  loaded_ = true;
  if (trashed_) {
    if (focus_ == FocusIntent::Body) QTimer::singleShot(0, this, [this] { focusMain(); });
    focus_ = FocusIntent::Auto;
  } else {
    openSession(note);
  }
  refreshNotebooks();
  refreshTags();
  refreshAttachments();
  if (preview_ || trashed_) refreshPreview();
  applyTheme();
  updateColumn();
}

// The colours that style sheets and pixmaps of the bars hold.
void NoteView::applyTheme() {
  const ThemePalette& palette = app_.theme().palette();
  const qreal ratio = devicePixelRatioF();
  if (banner_) {
    banner_->setStyleSheet(QStringLiteral("background: %1;").arg(styleColor(palette.highlight)));
    restoreButton_->setIcon(QIcon(iconPixmap("restore", 15, themeColor(palette.text), ratio)));
  }
  if (segment_) {
    segment_->setStyleSheet(
        QStringLiteral("#segment { background: %1; border-radius: 8px; }"
                       "#segment QPushButton { background: transparent; border: 1px solid transparent;"
                       " border-radius: 6px; padding: 0 10px; min-height: 0; }"
                       "#segment QPushButton:checked { background: %2; border-color: %3; }")
            .arg(styleColor(palette.hover), styleColor(palette.surface), styleColor(palette.border)));
    const QColor muted = themeColor(palette.muted);
    editButton_->setIcon(QIcon(iconPixmap("edit", 14, muted, ratio)));
    previewButton_->setIcon(QIcon(iconPixmap("eye", 14, muted, ratio)));
  }
}

void NoteView::openSession(const core::Item& note) {
  QPointer<NoteView> self(this);
  const i18n::Language language = app_.texts().language();
  core::EditSessionOptions options;
  options.titleDelayMs = kTitleDelayMs;
  options.onSaved = [self](const core::Item& saved) {
    onGui(self, [saved](NoteView& view) {
      if (view.session_ && view.session_->matches(saved)) view.known_.current = saved.updatedAt;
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
  session_ = core::EditSession::open(
      app_.repo(), note, timers_, [language](std::string_view key) { return screenText(language, key).toStdString(); },
      std::move(options));

  // What a session kept after a failed save still holds wins over the stored text.
  if (kept_) {
    if (kept_->title() != note.title) {
      session_->setTitle(kept_->title());
      title_->setText(QString::fromStdString(kept_->title()));
    }
    if (kept_->body() != note.body) {
      session_->setBody(kept_->body());
      editor_->setDoc(QString::fromStdString(kept_->body()));
      handedBody_ = editor_->getDoc();
    }
    kept_.reset();
  }

  std::shared_ptr<core::EditSession> session = session_;
  unregisterFlush_ = app_.flushes().registerFlush([self, session] {
    if (self) self->handOver();
    return QtConcurrent::run([session] { session->flush().get(); });
  });

  switch (focus_) {
    case FocusIntent::Body:
      focusMain();
      break;
    case FocusIntent::Auto:
      if (note.title.empty() && note.body.empty()) {
        focusTitle();
      } else if (!note.body.empty() && !preview_) {
        editor_->setFocus(Qt::OtherFocusReason);
      }
      break;
    case FocusIntent::None:
      break;
  }
  focus_ = FocusIntent::Auto;
  emit ready();
}

std::shared_ptr<core::EditSession> NoteView::close() {
  handOver();
  if (unregisterFlush_) {
    unregisterFlush_();
    unregisterFlush_ = nullptr;
  }
  std::shared_ptr<core::EditSession> session = std::move(session_);
  session_.reset();
  return session;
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
  toolbar_ = new QWidget(this);
  toolbar_->setFixedHeight(52);
  auto* layout = new QHBoxLayout(toolbar_);
  layout->setContentsMargins(18, 0, 14, 0);
  layout->setSpacing(4);
  notebook_ = new QComboBox(toolbar_);
  app_.withTexts(notebook_, [this] { notebook_->setAccessibleName(screenText(app_.texts(), "ed.notebook")); });
  notebook_->setMinimumWidth(96);
  notebook_->setMaximumWidth(220);
  // Its entries arrive after the first show: follow them, up to the maximum.
  notebook_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  notebook_->setFixedHeight(28);
  notebook_->setEnabled(false);
  connect(notebook_, &QComboBox::activated, this, [this](int index) {
    if (!session_) return;
    const QString id = notebook_->itemData(index).toString();
    core::NotePatch patch;
    patch.notebookId = id.isEmpty() ? std::optional<core::ItemId>() : std::optional<core::ItemId>(id.toStdString());
    auto saved = session_->update(patch).share();
    runOffGui(
        this, [saved] { return saved.get(); }, [this](const std::optional<core::Item>&) { app_.bump(); },
        [this](std::exception_ptr failure) { fail(failure); });
  });
  layout->addWidget(notebook_);
  layout->addStretch(1);
  if (!trashed_) {
    segment_ = new QWidget(toolbar_);
    segment_->setObjectName(QStringLiteral("segment"));
    segment_->setAttribute(Qt::WA_StyledBackground);
    auto* segmentLayout = new QHBoxLayout(segment_);
    segmentLayout->setContentsMargins(2, 2, 2, 2);
    segmentLayout->setSpacing(0);
    editButton_ = new QPushButton(segment_);
    previewButton_ = new QPushButton(segment_);
    for (QPushButton* button : {editButton_, previewButton_}) {
      button->setCheckable(true);
      button->setFixedHeight(24);
      segmentLayout->addWidget(button);
    }
    editButton_->setChecked(!preview_);
    previewButton_->setChecked(preview_);
    connect(editButton_, &QPushButton::clicked, this, [this] { emit previewRequested(false); });
    connect(previewButton_, &QPushButton::clicked, this, [this] {
      handOver();
      emit previewRequested(true);
    });
    layout->addWidget(segment_, 0, Qt::AlignVCenter);
    layout->addSpacing(8);
    auto* attach = new IconButton(app_.theme(), "paperclip", QString(),
                                  {.hotkey = QString::fromStdString(i18n::shortcutText("⇧⌘A"))}, toolbar_);
    connect(attach, &QAbstractButton::clicked, this, &NoteView::attachRequested);
    layout->addWidget(attach);
    // Version history opens once it exists.
    auto* history = new IconButton(app_.theme(), "restore", QString(), {}, toolbar_);
    history->setEnabled(false);
    layout->addWidget(history);
    const bool pinned = note_ && note_->pinnedAt.has_value();
    pin_ = new IconButton(app_.theme(), pinned ? "pinFill" : "pin", QString(), {}, toolbar_);
    pin_->setOn(pinned);
    connect(pin_, &QAbstractButton::clicked, this, [this] { setPinned(!pin_->isOn()); });
    layout->addWidget(pin_);
    auto* trash = new IconButton(app_.theme(), "trash", QString(), {}, toolbar_);
    connect(trash, &QAbstractButton::clicked, this, &NoteView::moveToTrash);
    layout->addWidget(trash);
    app_.withTexts(toolbar_, [this, attach, history, trash] {
      const i18n::Texts& texts = app_.texts();
      editButton_->setText(screenText(texts, "note.edit"));
      previewButton_->setText(screenText(texts, "note.preview"));
      previewButton_->setToolTip(screenText(texts, "note.preview") + QStringLiteral(" (") +
                                 QString::fromStdString(i18n::shortcutText("⇧⌘P")) + QStringLiteral(")"));
      attach->setLabel(screenText(texts, "note.attach"));
      history->setLabel(screenText(texts, "hist.menu"));
      pin_->setLabel(screenText(texts, pin_->isOn() ? "list.unpin" : "list.pin"));
      trash->setLabel(screenText(texts, "list.moveToTrash"));
    });
  }
  layout_->addWidget(toolbar_);
  layout_->addWidget(rule(this));
}

void NoteView::buildTitle() {
  title_ = new QLineEdit(QString::fromStdString(note_->title), this);
  app_.withTexts(title_, [this] {
    title_->setPlaceholderText(screenText(app_.texts(), "note.titlePlaceholder"));
    title_->setAccessibleName(title_->placeholderText());
  });
  title_->setReadOnly(trashed_);
  title_->setStyleSheet(
      QStringLiteral("QLineEdit, QLineEdit:focus { border: none; background: transparent;"
                     " font-size: 24px; font-weight: 700; padding: 18px 0 4px 0; }"));
  connect(title_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (session_) session_->setTitle(text.toStdString());
  });
  connect(title_, &QLineEdit::returnPressed, this, [this] {
    if (editor_ && !preview_ && !trashed_) editor_->setFocus(Qt::OtherFocusReason);
  });
  layout_->addWidget(title_);
  column_.push_back(title_);
}

void NoteView::buildTags() {
  tagsRow_ = new QWidget(this);
  tagsRow_->setMinimumHeight(36);
  auto* layout = new QHBoxLayout(tagsRow_);
  layout->setContentsMargins(0, 4, 0, 12);
  layout->setSpacing(6);
  chips_ = new QHBoxLayout;
  chips_->setSpacing(6);
  layout->addLayout(chips_);
  if (!trashed_) {
    tagInput_ = new QLineEdit(tagsRow_);
    app_.withTexts(tagInput_, [this] {
      tagInput_->setPlaceholderText(screenText(app_.texts(), "ed.addTag"));
      tagInput_->setAccessibleName(screenText(app_.texts(), "note.addTag"));
    });
    tagInput_->setMinimumWidth(110);
    tagInput_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 2px 4px; }"));
    auto* completer = new QCompleter(new QStringListModel(tagInput_), tagInput_);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    tagInput_->setCompleter(completer);
    connect(tagInput_, &QLineEdit::textEdited, this, [this](const QString& text) {
      if (text.endsWith(QLatin1Char(','))) {
        addTag(text.chopped(1));
        return;
      }
      QStringList all;
      for (const core::Item& tag : allTags_) all.push_back(QString::fromStdString(tag.name));
      auto* model = static_cast<QStringListModel*>(tagInput_->completer()->model());
      model->setStringList(tagSuggestions(all, tagNames(), text));
    });
    connect(tagInput_, &QLineEdit::returnPressed, this, [this] { addTag(tagInput_->text()); });
    layout->addWidget(tagInput_);
  }
  layout->addStretch(1);
  layout_->addWidget(tagsRow_);
  column_.push_back(tagsRow_);
}

void NoteView::buildFormatBar() {
  formatBar_ = new QWidget(this);
  formatBar_->setProperty("knRole", "bar");
  formatBar_->setAttribute(Qt::WA_StyledBackground);
  app_.withTexts(formatBar_, [this] { formatBar_->setAccessibleName(screenText(app_.texts(), "ed.formatBar")); });
  auto* layout = new QHBoxLayout(formatBar_);
  layout->setContentsMargins(0, 3, 0, 3);
  layout->setSpacing(1);
  for (FormatCommand command : kFormatCommands) {
    const std::string name = formatCommandName(command);
    auto* button =
        new IconButton(app_.theme(), name, QString(), {.hotkey = {}, .size = 28, .keepFocus = true}, formatBar_);
    app_.withTexts(button, [this, button, name] { button->setLabel(screenText(app_.texts(), "fmt." + name)); });
    button->setFixedSize(30, 28);
    connect(button, &QAbstractButton::clicked, this, [this, command] {
      if (editor_ && !preview_) editor_->format(command);
    });
    layout->addWidget(button);
  }
  layout->addStretch(1);
  layout_->addWidget(rule(this));
  layout_->addWidget(formatBar_);
  layout_->addWidget(rule(this));
  column_.push_back(formatBar_);
}

void NoteView::buildBody() {
  body_ = new QStackedWidget(this);
  const ThemePalette& palette = app_.theme().palette();
  editor_ = new MarkdownEditor(QString::fromStdString(note_->body), QString(), !preview_ && !trashed_,
                               editorLook(palette, app_.theme().fonts().ui, app_.theme().fonts().mono), body_);
  editor_->setFrameShape(QFrame::NoFrame);
  handedBody_ = editor_->getDoc();
  app_.withTexts(editor_, [this] { editor_->setPlaceholder(screenText(app_.texts(), "note.bodyPlaceholder")); });
  app_.withSpellChecker(editor_, [this](const std::shared_ptr<SpellChecker>& checker) {
    if (checker) editor_->setSpellChecker(checker);
  });
  connect(editor_, &MarkdownEditor::bodySettled, this, &NoteView::handOver);
  connect(editor_, &MarkdownEditor::blurred, this, [this] { editor_->handOver(); });
  body_->addWidget(editor_);
  layout_->addWidget(body_, 1);

  auto* overlay = new DropOverlay(app_.theme(), this);
  app_.withTexts(overlay, [this, overlay] { overlay->setText(screenText(app_.texts(), "ed.dropHere")); });
  dropOverlay_ = overlay;
  dropOverlay_->hide();

  attachBar_ = new QWidget(this);
  attachBar_->setProperty("knRole", "bar");
  attachBar_->setAttribute(Qt::WA_StyledBackground);
  auto* barLayout = new QHBoxLayout(attachBar_);
  barLayout->setContentsMargins(0, 8, 0, 8);
  barLayout->setSpacing(6);
  auto* clip = new Icon("paperclip", 16, attachBar_);
  clip->setProperty("knText", "muted");
  barLayout->addWidget(clip);
  attachPills_ = new QHBoxLayout;
  attachPills_->setSpacing(6);
  barLayout->addLayout(attachPills_);
  barLayout->addStretch(1);
  attachBar_->hide();
  layout_->addWidget(rule(attachBar_));
  layout_->addWidget(attachBar_);
  column_.push_back(attachBar_);
  applyEditable();
}

void NoteView::updateColumn() {
  const int padding = std::max(28, (width() - 620) / 2);
  for (QWidget* part : column_) {
    if (part == formatBar_) {
      static_cast<QHBoxLayout*>(part->layout())->setContentsMargins(padding - 7, 3, padding - 7, 3);
    } else if (part == title_) {
      title_->setTextMargins(padding, 0, padding, 0);
    } else {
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
  if (editor_) return editor_->getDoc();
  return note_ ? QString::fromStdString(note_->body) : QString();
}

void NoteView::handOver() {
  if (!editor_ || !session_) return;
  const QString text = editor_->getDoc();
  if (text == handedBody_) return;
  handedBody_ = text;
  session_->setBody(text.toStdString());
  refreshAttachments();
}

void NoteView::applyEditable() {
  if (!editor_) return;
  const bool editable = !preview_ && !trashed_;
  if (!editable) handOver();
  editor_->setEditable(editable);
  if (formatBar_) formatBar_->setEnabled(editable);
  if (editable) {
    body_->setCurrentWidget(editor_);
    return;
  }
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

void NoteView::setPreview(bool preview) {
  if (preview == preview_) return;
  if (preview) handOver();
  preview_ = preview;
  if (editButton_) editButton_->setChecked(!preview);
  if (previewButton_) previewButton_->setChecked(preview);
  applyEditable();
}

void NoteView::setDragOver(bool over) {
  if (!dropOverlay_) return;
  dropOverlay_->setVisible(over && !trashed_);
  if (over) {
    dropOverlay_->setGeometry(body_->geometry());
    dropOverlay_->raise();
  }
}

void NoteView::refreshPreview() {
  if (!previewView_) return;
  const std::uint64_t sequence = ++previewSequence_;
  const std::string body = session_ ? session_->body() : (note_ ? note_->body : std::string());
  core::Repository& repo = app_.repo();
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
      } catch (...) {
        fail(std::current_exception());
      }
      return;
    case PreviewAction::Kind::Note: {
      core::Repository& repo = app_.repo();
      runOffGui(
          this, [&repo, id = action.id.toStdString()] { return repo.get(id); },
          [this](const std::optional<core::Item>& note) {
            if (note && note->type == core::ItemType::Note) emit openRequested(QString::fromStdString(note->id));
          },
          [this](std::exception_ptr failure) { fail(failure); });
      return;
    }
    case PreviewAction::Kind::Task: {
      if (trashed_ || !session_) return;
      const std::string next = core::toggleTaskLine(session_->body(), action.line);
      editor_->setDoc(QString::fromStdString(next));
      handedBody_ = editor_->getDoc();
      session_->setBody(next);
      refreshPreview();
      return;
    }
    case PreviewAction::Kind::None:
      return;
  }
}

// ---- reconciliation with the stored note

void NoteView::reconcile() {
  if (!session_) return;
  handOver();
  const std::uint64_t sequence = ++reconcileSequence_;
  core::Repository& repo = app_.repo();
  core::ItemStore& store = *app_.services().store;
  std::shared_ptr<core::EditSession> session = session_;
  const core::KnownVersion known = known_;
  struct Outcome {
    core::ReconcileResult result;
    core::KnownVersion known;
    std::string weighedTitle;  // the session's text the decision was taken on
    std::string weighedBody;
  };
  runOffGui(
      this,
      [&repo, &store, session, known] {
        core::KnownVersion next = known;
        core::ReconcileResult result = core::reconcileStored(repo, store, *session, next, [] {});
        return Outcome{std::move(result), next, session->title(), session->body()};
      },
      [this, sequence, session](const Outcome& outcome) {
        if (sequence != reconcileSequence_ || session != session_) return;
        const core::ReconcileResult& result = outcome.result;
        // Closing or replacing the note was decided on text the user has typed past since:
        // weigh again with that typing handed over, so it is kept.
        const bool typedSince = (editor_ && editor_->getDoc() != handedBody_) ||
                                session_->title() != outcome.weighedTitle || session_->body() != outcome.weighedBody;
        if (typedSince && (result.kind == core::ReconcileKind::Gone || result.kind == core::ReconcileKind::Adopt)) {
          reconcile();
          return;
        }
        switch (result.kind) {
          case core::ReconcileKind::None:
            return;
          case core::ReconcileKind::Gone:
            emit gone(QString::fromStdString(noteId_));
            return;
          case core::ReconcileKind::KeptLocal:
            known_ = outcome.known;
            if (result.stored && note_) {
              note_->pinnedAt = result.stored->pinnedAt;
              if (pin_) pin_->setOn(note_->pinnedAt.has_value());
            }
            return;
          case core::ReconcileKind::Adopt: {
            if (!result.stored) return;
            const core::Item& stored = *result.stored;
            const std::string heldTitle = session_->title();
            const std::string heldBody = session_->body();
            known_.current = stored.updatedAt;
            note_ = stored;
            session_->adopt(stored);
            if (stored.title != heldTitle) title_->setText(QString::fromStdString(stored.title));
            if (stored.body != heldBody) {
              editor_->setDoc(QString::fromStdString(stored.body));
              handedBody_ = editor_->getDoc();
            }
            if (pin_) pin_->setOn(stored.pinnedAt.has_value());
            refreshNotebooks();
            refreshChips();
            return;
          }
        }
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

// ---- notebooks, tags, pin, trash

void NoteView::refreshNotebooks() {
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo] { return repo.notebookTree(); },
      [this](const std::vector<core::NotebookNode>& tree) {
        if (!notebook_ || !note_) return;
        notebook_->clear();
        notebook_->addItem(screenText(app_.texts(), "list.noNotebook"), QString());
        const QString untitled = screenText(app_.texts(), "common.untitled");
        std::function<void(const std::vector<core::NotebookNode>&)> walk = [&](const auto& nodes) {
          for (const core::NotebookNode& node : nodes) {
            const QString title = QString::fromStdString(node.notebook.title).trimmed();
            notebook_->addItem(QString(node.depth * 2, kFigureSpace) + (title.isEmpty() ? untitled : title),
                               QString::fromStdString(node.notebook.id));
            walk(node.children);
          }
        };
        walk(tree);
        const QString current = note_->notebookId ? QString::fromStdString(*note_->notebookId) : QString();
        notebook_->setCurrentIndex(std::max(0, notebook_->findData(current)));
        notebook_->setEnabled(!trashed_);
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteView::refreshTags() {
  if (!note_) return;
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, id = noteId_] { return std::pair(repo.listTags(), repo.get(id)); },
      [this](const std::pair<std::vector<core::Item>, std::optional<core::Item>>& answer) {
        allTags_ = answer.first;
        if (answer.second && note_) note_->tagIds = answer.second->tagIds;
        refreshChips();
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

QStringList NoteView::tagNames() const {
  QStringList names;
  if (!note_) return names;
  for (const core::Item& tag : allTags_) {
    if (std::find(note_->tagIds.begin(), note_->tagIds.end(), tag.id) != note_->tagIds.end()) {
      names.push_back(QString::fromStdString(tag.name));
    }
  }
  return names;
}

void NoteView::refreshChips() {
  if (!chips_) return;
  while (QLayoutItem* item = chips_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const ThemePalette& palette = app_.theme().palette();
  for (const QString& name : tagNames()) {
    auto* chip = new QWidget(tagsRow_);
    chip->setObjectName(QStringLiteral("chip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setFixedHeight(22);
    chip->setStyleSheet(QStringLiteral("#chip { background: %1; border-radius: 11px; }"
                                       "#chip QLabel { color: %2; font-size: 12px; }")
                            .arg(styleColor(palette.accentSoft), styleColor(palette.accent)));
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 0, trashed_ ? 9 : 3, 0);
    layout->setSpacing(4);
    auto* icon = new Icon("tag", 12, chip);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(palette.accent)));
    layout->addWidget(icon);
    layout->addWidget(new QLabel(name, chip));
    if (!trashed_) {
      auto* remove =
          new IconButton(app_.theme(), "close", screenText(app_.texts(), "tags.remove", {{"name", name.toStdString()}}),
                         {.hotkey = {}, .size = 16}, chip);
      connect(remove, &QAbstractButton::clicked, this, [this, name] { removeTag(name); });
      layout->addWidget(remove);
    }
    chips_->addWidget(chip);
  }
}

void NoteView::addTag(const QString& input) {
  const QString name = normaliseTagName(input);
  tagInput_->clear();
  QStringList names = tagNames();
  if (name.isEmpty() || hasTagName(names, name)) return;
  names.push_back(name);
  saveTags(names);
}

void NoteView::removeTag(const QString& name) {
  QStringList names;
  for (const QString& other : tagNames()) {
    if (other.compare(name, Qt::CaseInsensitive) != 0) names.push_back(other);
  }
  saveTags(names);
}

void NoteView::saveTags(const QStringList& names) {
  std::vector<std::string> list;
  for (const QString& name : names) list.push_back(name.toStdString());
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, id = noteId_, list] { return std::pair(repo.setNoteTags(id, list), repo.listTags()); },
      [this](const std::pair<core::Item, std::vector<core::Item>>& answer) {
        allTags_ = answer.second;
        if (note_) note_->tagIds = answer.first.tagIds;
        refreshChips();
        app_.bump();
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteView::setPinned(bool pinned) {
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, id = noteId_, pinned] { return repo.setPinned(id, pinned); },
      [this](const core::Item& note) {
        if (note_) note_->pinnedAt = note.pinnedAt;
        const bool on = note.pinnedAt.has_value();
        pin_->setOn(on);
        pin_->setIcon(on ? "pinFill" : "pin");
        pin_->setLabel(screenText(app_.texts(), on ? "list.unpin" : "list.pin"));
        app_.bump();
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteView::moveToTrash() {
  if (!session_) return;
  handOver();
  core::Repository& repo = app_.repo();
  std::shared_ptr<core::EditSession> session = session_;
  const QString id = QString::fromStdString(noteId_);
  runOffGui(
      this,
      [&repo, session, noteId = noteId_] {
        session->flush().get();
        return repo.moveToTrash(noteId);
      },
      [this, &repo, id](const core::TrashResult& result) {
        app_.bump();
        const std::string group = result.id;
        AppContext& app = app_;
        app_.toast(
            screenText(app_.texts(), "ed.movedToTrash"),
            {.error = false, .action = ToastAction{screenText(app_.texts(), "common.undo"), [&app, &repo, group] {
                                                     runOffGui(
                                                         &app, [&repo, group] { return repo.restore(group); },
                                                         [&app](const std::vector<core::ItemId>&) { app.bump(); },
                                                         [&app](std::exception_ptr failure) {
                                                           app.errorToast(app.messageOf(failure));
                                                         });
                                                   }}});
        emit gone(id);
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

void NoteView::restoreFromTrash() {
  core::Repository& repo = app_.repo();
  const QString id = QString::fromStdString(noteId_);
  runOffGui(
      this, [&repo, noteId = noteId_] { return repo.restore(noteId); },
      [this, id](const std::vector<core::ItemId>&) {
        app_.bump();
        app_.toast(screenText(app_.texts(), "trash.restoredNote"));
        emit gone(id);
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

// ---- attachments

void NoteView::refreshAttachments() {
  if (!attachBar_) return;
  const std::uint64_t sequence = ++attachmentSequence_;
  const std::string body = bodyText().toStdString();
  core::Repository& repo = app_.repo();
  runOffGui(
      this, [&repo, body] { return core::noteAttachments(repo, body, {}, false).list; },
      [this, sequence](const std::vector<core::Item>& resources) {
        if (sequence != attachmentSequence_) return;
        while (QLayoutItem* item = attachPills_->takeAt(0)) {
          delete item->widget();
          delete item;
        }
        const i18n::Language language = app_.texts().language();
        for (const core::Item& resource : resources) {
          const QString name = resource.filename.empty() ? screenText(language, "common.untitled")
                                                         : QString::fromStdString(resource.filename);
          const QString size = QString::fromStdString(i18n::formatSize(language, resource.size));
          auto* pill = new QPushButton(name + QStringLiteral("  ") + size, attachBar_);
          pill->setFixedHeight(24);
          pill->setStyleSheet(QStringLiteral("QPushButton { border-radius: 12px; padding: 0 10px; min-height: 0; }"));
          pill->setToolTip(screenText(language, "ed.save") + QStringLiteral(" · ") + size);
          connect(pill, &QPushButton::clicked, this, [this, id = resource.id] { saveAttachment(id); });
          attachPills_->addWidget(pill);
        }
        attachBar_->setVisible(!resources.empty());
      },
      [this](std::exception_ptr failure) { fail(failure); });
}

core::EnsureBlob NoteView::blobFetcher() const {
  // The scheduler outlives every view; the fetch waits for the download off the GUI thread.
  return [sync = app_.services().sync](const core::BlobId& blobId) { sync->ensureBlob(blobId); };
}

void NoteView::saveAttachment(const std::string& resourceId) {
  enum class Outcome { Saved, Cancelled, NotFound, NotDownloaded };
  core::Repository& repo = app_.repo();
  bridge::HostBridge::Files& files = app_.platform().files();
  runOffGui(
      this,
      [&repo, &files, resourceId, fetch = blobFetcher()] {
        std::optional<core::AttachmentData> data = repo.getAttachmentData(resourceId);
        if (!data) return Outcome::NotFound;
        if (!data->data) {
          fetch(data->resource.blobId);
          data = repo.getAttachmentData(resourceId);
          if (!data) return Outcome::NotFound;
        }
        if (!data->data) return Outcome::NotDownloaded;
        const std::string name = data->resource.filename.empty() ? "file" : data->resource.filename;
        return files.save(name, std::move(*data->data)) ? Outcome::Saved : Outcome::Cancelled;
      },
      [this](Outcome outcome) {
        const i18n::Texts& texts = app_.texts();
        if (outcome == Outcome::Saved) app_.toast(screenText(texts, "ed.saved"));
        if (outcome == Outcome::NotFound) app_.errorToast(screenText(texts, "attach.notFound"));
        if (outcome == Outcome::NotDownloaded) app_.errorToast(screenText(texts, "attach.notDownloaded"));
      },
      [this](std::exception_ptr failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& error) {
          app_.errorToast(QString::fromStdString(attachmentErrorMessage(error, app_.texts().language())));
        } catch (...) {
          fail(failure);
        }
      });
}

// ---- the handle

void NoteView::insertBlock(const std::string& text) {
  if (!editor_ || trashed_) return;
  editor_->insertBlock(QString::fromStdString(text));
  editor_->handOver();
  handOver();
}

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

void NoteView::focusMain() {
  if (editor_ && !preview_ && !trashed_) {
    editor_->setFocus(Qt::OtherFocusReason);
  } else if (previewView_) {
    previewView_->setFocus(Qt::OtherFocusReason);
  } else {
    focusTitle();
  }
}

}  // namespace kn::ui

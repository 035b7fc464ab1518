#pragma once
// One open note in the note pane: toolbar, title, tags, formatting bar, the editor or the
// preview and the attachment bar, wired to the note's edit session by the rules of
// NoteController. Made for one note id and dropped when another opens; `close` hands over
// what is typed and gives back the session for the pane to flush. GUI thread only.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/session/edit_session.h"
#include "core/session/note_attachments.h"
#include "ui/note/note_controller.h"
#include "ui/note/title_field.h"
#include "ui/shell/main_state.h"

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kn::ui {

class AppContext;
class AttachmentBar;
class DropOverlay;
class FormatBar;
class MarkdownEditor;
class NoteToolbar;
class PreviewView;
struct PreviewAction;
class TagBar;

// The vault's tags as the tag bar offers them. Built off the GUI thread and shared: a
// vault has thousands of tags, and copying or freeing them as items there held the window
// up on every change.
struct TagChoices {
  std::vector<core::ItemId> ids;
  QStringList names;  // the name of each of `ids`, in order
  bool operator==(const TagChoices&) const = default;
};

class NoteView : public QWidget, public NotePaneHandle {
  Q_OBJECT
 public:
  struct Options {
    std::string noteId;
    FocusIntent focus = FocusIntent::Auto;
    bool preview = false;
    // A session kept after a failed save: its unsaved title and body carry over.
    std::shared_ptr<core::EditSession> kept{};
  };

  NoteView(AppContext& app, bridge::TimerQueue& timers, Options options, QWidget* parent = nullptr);
  ~NoteView() override;

  // Hands the body over, unregisters the flush and answers the session (none when the
  // note had none: not found, trashed or still loading).
  std::shared_ptr<core::EditSession> close();

  void setPreview(bool preview);
  void setDragOver(bool over);
  // Read once the note has loaded; no effect afterwards.
  void setFocusIntent(FocusIntent focus) { controller_.setFocusIntent(focus); }
  const std::string& noteId() const { return controller_.noteId(); }
  bool loaded() const { return controller_.loaded(); }
  bool trashed() const { return controller_.trashed(); }
  bool notFound() const { return controller_.notFound(); }

  // NotePaneHandle
  void insertBlock(const std::string& text) override;
  bool hasFocus() const override;
  void undo() override;
  void redo() override;
  void focusTitle();
  void focusMain();

  // For tests.
  MarkdownEditor* editor() const { return editor_; }
  TitleField* titleField() const { return title_; }
  QLineEdit* tagInput() const;
  QStringList tagNames() const;
  const std::shared_ptr<core::EditSession>& session() const { return controller_.session(); }

 signals:
  void gone(const QString& id);
  void openRequested(const QString& id);
  void previewRequested(bool preview);
  void attachRequested();
  void historyRequested();
  // The handle can be used now (a session opened).
  void ready();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void load();
  void show(const core::Item& note);
  void showNotFound();
  void openSession(const core::Item& note);
  void applyFocus();
  void buildBanner();
  void buildToolbar();
  void buildTitle();
  void buildTags();
  void buildFormatBar();
  void buildBody();
  void handOver();
  void applyEditable();
  void applyBannerTheme();
  void reconcile();
  void applySettled(const NoteController::Settled& settled);
  void refreshNotebooks();
  void refreshTags();
  void refreshChips();
  void refreshAttachments();
  void refreshPreview();
  void saveTags(const QStringList& names);
  void setNotebook(const QString& id);
  void setPinned(bool pinned);
  void moveToTrash();
  void restoreFromTrash();
  void closeIfRestored();
  void saveAttachment(const std::string& resourceId);
  // Brings an attachment's bytes that are not on this device yet; blocks.
  core::EnsureBlob blobFetcher() const;
  void onPreviewAction(const PreviewAction& action);
  void updateColumn();
  void fail(std::exception_ptr failure);
  QString bodyText() const;
  void showBody(const std::string& body);

  AppContext& app_;
  bridge::TimerQueue& timers_;
  NoteController controller_;
  std::shared_ptr<core::EditSession> kept_;

  std::function<void()> unregisterFlush_;
  std::uint64_t previewSequence_ = 0;
  std::uint64_t attachmentSequence_ = 0;
  std::shared_ptr<const TagChoices> allTags_ = std::make_shared<const TagChoices>();

  QVBoxLayout* layout_;
  QWidget* banner_ = nullptr;
  QPushButton* restoreButton_ = nullptr;
  NoteToolbar* toolbar_ = nullptr;
  TitleField* title_ = nullptr;
  TagBar* tagBar_ = nullptr;
  FormatBar* formatBar_ = nullptr;
  QStackedWidget* body_ = nullptr;
  MarkdownEditor* editor_ = nullptr;
  PreviewView* previewView_ = nullptr;
  DropOverlay* dropOverlay_ = nullptr;
  AttachmentBar* attachBar_ = nullptr;
  std::vector<QWidget*> column_;  // the parts that share the text column
};

}  // namespace kn::ui

#pragma once
// The open note's toolbar: its notebook, the edit and preview switch, attach, history,
// pin and trash. A trashed note shows only its notebook, which cannot change. The
// buttons only ask; the note view acts. GUI thread only.

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "core/repo/repository.h"

class QComboBox;
class QPushButton;

namespace kn::ui {

class AppContext;
class IconButton;

class NoteToolbar : public QWidget {
  Q_OBJECT
 public:
  NoteToolbar(AppContext& app, bool trashed, bool preview, bool pinned, QWidget* parent = nullptr);

  // The notebooks to choose from, `current` chosen (none: no notebook).
  void setNotebooks(const std::vector<core::NotebookNode>& tree, const std::optional<std::string>& current);
  void setPreview(bool preview);
  void setPinned(bool pinned);
  bool pinned() const;

 signals:
  // The id chosen, empty for no notebook.
  void notebookChosen(const QString& id);
  void previewRequested(bool preview);
  void attachRequested();
  void historyRequested();
  void pinRequested(bool pinned);
  void trashRequested();

 private:
  void buildButtons(bool pinned);
  void applyTheme();

  AppContext& app_;
  bool trashed_;
  QComboBox* notebook_;
  QWidget* segment_ = nullptr;
  QPushButton* editButton_ = nullptr;
  QPushButton* previewButton_ = nullptr;
  IconButton* pin_ = nullptr;
};

}  // namespace kn::ui

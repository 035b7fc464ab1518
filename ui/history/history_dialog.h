#pragma once
// The version history of one note: the versions kept on this device and, with a cloud
// account, on the server, the chosen one's text beside the list, and restoring it after
// a question. Loading and its failures show inside the dialog; a failed restore is a
// toast and leaves the dialog usable.

#include <QString>

#include <exception>
#include <string>
#include <vector>

#include "ui/dialogs/modal.h"
#include "ui/history/version_list.h"

class QLabel;
class QPlainTextEdit;

namespace kn::ui {

class AppContext;
struct HistoryData;

class HistoryDialog : public Modal {
  Q_OBJECT
 public:
  // Shows the dialog and starts loading; it deletes itself once closed.
  static HistoryDialog* open(AppContext& app, ModalStack& modals, const std::string& noteId);

  enum class State { Loading, Failed, Empty, Versions };
  State state() const { return state_; }
  // Empty while none is shown.
  QString alertText() const;
  QString remoteAlertText() const;
  bool showsDropboxNote() const;
  const std::vector<NoteVersion>& versions() const { return versions_; }
  std::vector<QPushButton*> versionButtons() const { return buttons_; }
  void choose(int index);
  // The chosen version's heading and text; empty before a choice.
  QString shownTitle() const;
  QString shownBody() const;
  QPushButton* restoreButton() const { return restore_; }
  bool restoring() const { return restoring_; }
  // Asks first; confirming runs the restore.
  void askRestore();
  void requestClose() override;

 private:
  HistoryDialog(AppContext& app, ModalStack& modals, std::string noteId);
  void load();
  void showFailure(const QString& message);
  void showData(HistoryData history);
  void buildVersions();
  void restoreChosen();
  void refreshRestore();

  AppContext& app_;
  std::string noteId_;
  State state_ = State::Loading;
  std::vector<NoteVersion> versions_;
  int chosen_ = -1;
  bool restoring_ = false;
  QLabel* status_;
  QLabel* alert_;
  QLabel* remoteAlert_;
  QLabel* dropboxNote_;
  QWidget* empty_;
  QWidget* columns_ = nullptr;
  std::vector<QPushButton*> buttons_;
  QLabel* pick_ = nullptr;
  QLabel* heading_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QPushButton* restore_;
};

}  // namespace kn::ui

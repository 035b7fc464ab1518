#pragma once
// The import dialog: one row per kind of source with its file picker, the import running
// off the GUI thread with a progress bar, and the counts and first warnings once it is
// in. While an import runs every picker is disabled and the dialog cannot be closed.
// While it is open, files dropped on the window are imported as the kind their names
// ask for, not attached.

#include <QString>

#include <map>
#include <string>
#include <vector>

#include "bridge/host_bridge.h"
#include "ui/dialogs/modal.h"

class QLabel;
class QProgressBar;

namespace kn::ui {

class AppContext;
class Icon;

class ImportDialog : public Modal {
  Q_OBJECT
 public:
  // Shows the dialog; it deletes itself once closed.
  static ImportDialog* open(AppContext& app, ModalStack& modals);

  // Asks the host for files of `kind`; a cancelled picker changes nothing.
  void pick(const std::string& kind);
  // Imports files already in the import registry (dropped, or opened with the app).
  void importFiles(const std::string& kind, std::vector<bridge::FileEntry> files);
  // Files opened with the app: names them and their kind and imports them only once
  // Import is pressed; Cancel releases their tokens.
  void offerFiles(const std::string& kind, std::vector<bridge::FileEntry> files);
  // Files that name no kind together: says which files it takes and imports nothing
  // (their tokens are released).
  void refuseFiles(std::vector<bridge::FileEntry> files);

  bool running() const { return running_; }
  void requestClose() override;

  QPushButton* pickButton(const std::string& kind) const;
  QProgressBar* progressBar() const { return progress_; }
  // Empty while no failure is shown.
  QString alertText() const;
  // Empty while the list of kinds is shown.
  QString resultText() const;
  QPushButton* againButton() const { return again_; }
  // Null while no opened files are offered.
  QWidget* offer() const { return offerPage_->isHidden() ? nullptr : offerPage_; }
  QPushButton* offerImportButton() const { return offerImport_; }
  QPushButton* offerCancelButton() const { return offerCancel_; }

 signals:
  // Once the dialog closed, when an import went in: its root notebook.
  void importedInto(const QString& rootId);

 private:
  ImportDialog(AppContext& app, ModalStack& modals);
  void takeDrops(bool on);
  void onDropped(std::vector<bridge::FileEntry> files);
  struct Row {
    QPushButton* pick;
    Icon* spinner;
    QLabel* busy;
  };
  void setRunning(const std::string& kind);
  void showFailure(const QString& message);
  void showResult(const QString& text);
  void showList();
  void buildOfferPage();
  void releaseFiles(std::vector<bridge::FileEntry> files);
  void endOffer(bool import);

  AppContext& app_;
  std::map<std::string, Row> rows_;
  QWidget* listPage_;
  QWidget* resultPage_;
  QLabel* alert_;
  QProgressBar* progress_;
  QLabel* result_;
  QPushButton* again_;
  QWidget* offerPage_ = nullptr;
  QLabel* offerFiles_ = nullptr;
  QPushButton* offerImport_ = nullptr;
  QPushButton* offerCancel_ = nullptr;
  std::string offeredKind_;
  std::vector<bridge::FileEntry> offered_;
  bool running_ = false;
  QString rootId_;
  host::Subscription drops_;
};

}  // namespace kn::ui

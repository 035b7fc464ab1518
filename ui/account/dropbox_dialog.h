#pragma once
// Connecting Dropbox (or connecting it again after access was lost): waits for the consent
// in the browser, then asks for the password that opens the folder's vault or makes a new
// one. Closing it cancels the authorization. The section opens it with
//   DropboxDialog::open(app, modals, [](const QString& key) { /* the recovery-key dialog */ });
// Never opened when the build has no Dropbox app key.

#include <cstdint>
#include <functional>

#include "ui/account/dropbox_rules.h"
#include "ui/dialogs/modal.h"
#include "ui/dialogs/working_counter.h"

class QLabel;
class QLineEdit;

namespace kn::ui {

class AppContext;
class Icon;

class DropboxDialog : public Modal {
  Q_OBJECT
 public:
  // `showRecoveryKey` runs after the dialog closed, with the key of a vault made in the folder.
  // Null, and nothing shown, when the build has no Dropbox app key.
  static DropboxDialog* open(AppContext& app, ModalStack& modals, std::function<void(const QString&)> showRecoveryKey);

  DropboxDialogStep step() const { return step_; }
  bool busy() const { return busy_; }
  QLineEdit* passwordField() const { return password_; }
  QLineEdit* repeatField() const { return repeat_; }
  QPushButton* primaryButton() const { return primary_; }
  QPushButton* cancelButton() const { return cancel_; }
  QString statusText() const;
  QString errorText() const;
  QString hintText() const;
  // The notice that access to a connected Dropbox was lost.
  bool authLostShown() const;
  void requestClose() override;

 private:
  DropboxDialog(AppContext& app, ModalStack& modals, std::function<void(const QString&)> showRecoveryKey);
  void start();
  void setStep(DropboxDialogStep step);
  void refresh();
  void pressPrimary();
  void finish();
  void setBusy(bool busy);

  AppContext& app_;
  std::function<void(const QString&)> showRecoveryKey_;
  DropboxDialogStep step_ = DropboxDialogStep::Wait;
  std::uint64_t attempt_ = 0;
  bool busy_ = false;
  WorkingCounter* counter_;

  QWidget* status_;
  Icon* spinner_;
  QLabel* statusText_;
  QLabel* authLost_;
  QLabel* note_;
  QLabel* passwordLabel_;
  QLineEdit* password_;
  QLabel* repeatLabel_;
  QLineEdit* repeat_;
  QLabel* hint_;
  QLabel* error_;
  QPushButton* cancel_;
  QPushButton* primary_;
};

}  // namespace kn::ui

#pragma once
// Creating an account, signing in and recovering access with the recovery key, in one
// dialog whose mode the user can switch. The account manager does the work off the GUI
// thread; the dialog holds only the form and the login cache of a sign-in that asked for
// a two-factor code or for a device to give up its place.

#include <memory>
#include <optional>
#include <string>

#include "ui/account/sign_in_rules.h"
#include "ui/dialogs/modal.h"
#include "ui/dialogs/working_counter.h"

class QButtonGroup;
class QLineEdit;

namespace kn::sync {
struct LoginCache;
}

namespace kn::ui {

class AppContext;
class Icon;

class SignInDialog : public Modal {
  Q_OBJECT
 public:
  static SignInDialog* open(AppContext& app, ModalStack& modals, SignInMode mode);
  ~SignInDialog() override;

  SignInMode mode() const { return mode_; }
  void setMode(SignInMode mode);
  void submit();
  bool busy() const { return busy_; }

  QLineEdit* emailField() const { return email_; }
  QLineEdit* recoveryKeyField() const { return recoveryKey_; }
  QLineEdit* passwordField() const { return password_; }
  QLineEdit* repeatField() const { return repeat_; }
  QLineEdit* codeField() const { return code_; }
  QPushButton* primaryButton() const { return primary_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* forgotLink() const { return forgot_; }
  QPushButton* signupLink() const { return toSignup_; }
  QPushButton* signinLink() const { return toSignin_; }
  // The device choice after a device-limit refusal, one button per device (id as
  // property "deviceId"); empty when none is asked.
  QList<QAbstractButton*> deviceChoices() const;
  QString errorText() const;
  QString hintText() const;
  QString mismatchText() const;
  QString statusText() const;
  // Whether a sign-in's derived keys are kept for the next attempt.
  bool hasLoginCache() const;

  void requestClose() override;
  // The first empty field of the mode, else the e-mail.
  QWidget* initialFocus() override;

 private:
  SignInDialog(AppContext& app, ModalStack& modals, SignInMode mode);
  void setTexts();
  void refresh();
  void refreshHints();
  void forgetLogin();
  void showCode(bool shown);
  void showDevices(const std::vector<std::pair<std::string, QString>>& devices);
  void clearDevices();
  void showError(const QString& text);
  void setBusy(bool busy);
  SignInForm form() const;
  void succeeded(const std::optional<std::string>& recoveryKey);
  void failed(const std::exception_ptr& failure);

  AppContext& app_;
  SignInMode mode_;
  // Shared with the running request, which may outlive a dialog torn down with the window.
  std::shared_ptr<sync::LoginCache> cache_;
  QLabel* note_;
  QLabel* emailLabel_;
  QLineEdit* email_;
  QLabel* recoveryKeyLabel_;
  QLineEdit* recoveryKey_;
  QLabel* passwordLabel_;
  QLineEdit* password_;
  QLabel* repeatLabel_;
  QLineEdit* repeat_;
  QLabel* hint_;
  QLabel* mismatch_;
  QLabel* status_;
  QLabel* codeLabel_;
  QLineEdit* code_;
  QWidget* devices_;
  QLabel* devicesText_;
  QButtonGroup* deviceGroup_;
  QLabel* error_;
  QWidget* working_;
  Icon* spinner_;
  QLabel* workingText_;
  QWidget* links_;
  QPushButton* forgot_;
  QPushButton* toSignup_;
  QPushButton* toSignin_;
  QPushButton* cancel_;
  QPushButton* primary_;
  WorkingCounter* counter_;
  bool codeShown_ = false;
  bool busy_ = false;
};

}  // namespace kn::ui

#pragma once
// The lock screen: covers the whole window until the right PIN is entered. It shows the
// wait the limiter asks for, counting down, and how to start over when the PIN is
// forgotten, naming this machine's data folder and secret store.

#include <QWidget>

#include <functional>

#include "ui/shell/start_failure.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kn::i18n {
class Texts;
}

namespace kn::ui {

class Icon;
class LockController;
class Theme;

struct ForgotPlaces {
  std::string dataFolder;
  // Where the secret store keeps the entries; asked off the GUI thread the first time
  // the screen opens, since the keyring answers over D-Bus. Empty: not named.
  std::function<SecretStorePlace()> describeStore;
};

class LockScreen : public QWidget {
  Q_OBJECT
 public:
  LockScreen(LockController& lock, const i18n::Texts& texts, const Theme& theme, ForgotPlaces places,
             QWidget* parent = nullptr);

  // Shown afresh: arms the limiter again, clears the field and takes the focus.
  void open();
  void submit();

  QLineEdit* pinField() const { return pin_; }
  QPushButton* unlockButton() const { return unlock_; }
  QPushButton* forgotButton() const { return forgot_; }
  QLabel* statusLine() const { return status_; }
  QLabel* forgotText() const { return forgotText_; }
  bool checking() const { return checking_; }

 private:
  enum class Outcome { None, Wrong, TooMany };
  bool waitDue() const;
  void refresh();
  void setTexts();
  void applyTheme();

  LockController& lock_;
  const i18n::Texts& texts_;
  const Theme& theme_;
  ForgotPlaces places_;
  SecretStorePlace secretStore_;  // empty path until known
  QWidget* card_;
  Icon* icon_;
  QLabel* title_;
  QLabel* sub_;
  QLabel* pinLabel_;
  QLineEdit* pin_;
  QLabel* status_;
  QPushButton* unlock_;
  QPushButton* forgot_;
  QLabel* forgotText_;
  QTimer* ticker_;
  Outcome outcome_ = Outcome::None;
  bool checking_ = false;
};

// The typed text without anything that is not an ASCII digit.
QString digitsOnly(const QString& text);

}  // namespace kn::ui

#pragma once
// The account and sync section at the top of the settings window: what the vault syncs
// to, the sync state, and the way into every account step. It is drawn anew on every
// change of the account state and of the sync status and asks the window to open the
// dialogs, since a dialog opened from the settings takes their place.

#include <QWidget>

#include <functional>

#include "ui/account/sign_in_rules.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kn::ui {

class AppContext;
enum class ButtonKind;

class AccountSection : public QWidget {
  Q_OBJECT
 public:
  explicit AccountSection(AppContext& app, QWidget* parent = nullptr);
  ~AccountSection() override;

  // Shown under the section while the account is a cloud one; owned by the section.
  void setCloudDetails(QWidget* details);
  // While a sign-out or disconnection runs its button stays disabled.
  void setSigningOut(bool running);

  // The buttons of the current drawing, looked up by their text key; null when not shown.
  QPushButton* button(std::string_view key) const;
  // The texts of the current drawing, top to bottom.
  QStringList lines() const;

 signals:
  void signInRequested(kn::ui::SignInMode mode);
  void recoveryKeyRequested(const QString& key);
  void dropboxRequested();
  void signOutRequested();

 private:
  void rebuild();
  QLabel* addLine(const QString& text, const char* style);
  QPushButton* addButton(const char* key, const QString& text, ButtonKind kind, QLayout* row);
  void showRecoveryKey();
  void dismissDeletedNotice();

  AppContext& app_;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* details_ = nullptr;
  std::vector<std::pair<std::string, QPushButton*>> buttons_;
  bool signingOut_ = false;
  std::function<void()> unsubscribe_;
};

}  // namespace kn::ui

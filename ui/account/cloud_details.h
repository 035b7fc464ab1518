#pragma once
// The cloud account's part of the account section: usage and limits, two-factor sign-in,
// the devices and the account's deletion. The section embeds it for kind cloud:
//   layout->addWidget(new CloudDetails(app, modals));
// It loads the account and the devices together when built and again whenever a sync
// finishes; only the newest load is shown.

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "sync/cloud/auth_client.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kn::ui {

class AppContext;
class ModalStack;

class CloudDetails : public QWidget {
  Q_OBJECT
 public:
  CloudDetails(AppContext& app, ModalStack& modals, QWidget* parent = nullptr);

  enum class State { Loading, Loaded, Failed };
  State state() const { return state_; }
  // Starts a load; an answer of an older load is then dropped.
  void reload();

  const std::optional<sync::AccountInfo>& account() const { return account_; }
  const std::vector<sync::CloudDevice>& devices() const { return devices_; }
  QStringList usageTexts() const;
  QString failureText() const;
  QPushButton* changePasswordButton() const { return changePassword_; }
  QPushButton* totpButton() const { return totp_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* retryButton() const { return retry_; }
  // The disconnect button of a listed device; null when it is not listed.
  QPushButton* revokeButton(const std::string& deviceId) const;

 signals:
  // After every load that settled, shown or failed.
  void loaded();

 private:
  struct Load;
  void showLoaded(const sync::AccountInfo& account, std::vector<sync::CloudDevice> devices);
  void showFailure(const QString& message);
  void showDevices();
  void startTotpSetup();
  void retranslate();

  AppContext& app_;
  ModalStack& modals_;
  State state_ = State::Loading;
  std::uint64_t generation_ = 0;
  std::optional<std::int64_t> lastSyncAt_;
  std::optional<sync::AccountInfo> account_;
  std::vector<sync::CloudDevice> devices_;

  QLabel* limitsHeading_;
  QLabel* loading_;
  QWidget* failure_;
  QLabel* failureText_;
  QPushButton* retry_;
  QWidget* loadedPart_;
  std::vector<QLabel*> usage_;
  QLabel* securityHeading_;
  QPushButton* changePassword_;
  QLabel* totpState_;
  QPushButton* totp_;
  QLabel* devicesHeading_;
  QVBoxLayout* deviceRows_;
  std::vector<std::pair<std::string, QPushButton*>> revokeButtons_;
  QLabel* deleteHeading_;
  QLabel* deleteText_;
  QPushButton* delete_;
};

}  // namespace kn::ui

#pragma once
// The app lock section of the settings window: whether the lock is on, the buttons that
// turn it on, change the PIN, lock now or turn it off, the lock time and the note on
// what the lock does not do.

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace kn::ui {

class AppContext;
class LockController;
class ModalStack;

// The lock time choices in seconds, in the selector's order.
inline constexpr int kLockChoices[] = {0, 60, 300, 900};

// The choice nearest to the stored lock time, the smaller on a tie; 0 for a time that
// is not above 0.
int lockChoiceFor(double autoLockSec);

class PinSection : public QWidget {
  Q_OBJECT
 public:
  PinSection(AppContext& app, ModalStack& modals, LockController& lock, QWidget* parent = nullptr);

  QLabel* stateLine() const { return state_; }
  // Null while they do not apply.
  QLabel* lostNotice() const { return lost_; }
  QComboBox* lockTime() const { return lockTime_; }
  QPushButton* button(const char* key) const;

 private:
  void rebuild();
  void chooseLockTime(int index);

  AppContext& app_;
  ModalStack& modals_;
  LockController& lock_;
  QWidget* content_ = nullptr;
  QLabel* state_ = nullptr;
  QLabel* lost_ = nullptr;
  QComboBox* lockTime_ = nullptr;
};

}  // namespace kn::ui

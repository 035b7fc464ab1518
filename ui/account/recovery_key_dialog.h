#pragma once
// Shows a new recovery key and has the user type two of its groups back before the key
// counts as saved. Closing without that asks first, and the account section keeps
// reminding until the key is confirmed.

#include <QString>

#include <utility>

#include "ui/dialogs/modal.h"

class QLineEdit;
class QTextEdit;
class QTimer;

namespace kn::ui {

class AppContext;

class RecoveryKeyDialog : public Modal {
  Q_OBJECT
 public:
  static RecoveryKeyDialog* open(AppContext& app, ModalStack& modals, const QString& key);

  // 0-based positions of the two groups asked for.
  std::pair<int, int> askedGroups() const { return asked_; }
  QLineEdit* groupField(int index) const { return index == 0 ? first_ : second_; }
  QTextEdit* keyView() const { return keyView_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* laterButton() const { return later_; }
  QPushButton* savedButton() const { return saved_; }
  QString errorText() const;

  void requestClose() override;
  QWidget* initialFocus() override;

 private:
  RecoveryKeyDialog(AppContext& app, ModalStack& modals, const QString& key);
  void copyKey();
  void check();
  void refreshSaved();

  AppContext& app_;
  QString key_;
  std::pair<int, int> asked_;
  QTextEdit* keyView_;
  QPushButton* copy_;
  QTimer* copiedFor_;
  QLineEdit* first_;
  QLineEdit* second_;
  QLabel* error_;
  QPushButton* later_;
  QPushButton* saved_;
  bool confirming_ = false;
};

}  // namespace kn::ui

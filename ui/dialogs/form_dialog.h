#pragma once
// Several labelled fields and one submit at a time. While `onSubmit` runs the form is
// busy: fields and Cancel are disabled, the dialog cannot be closed, and the confirm
// button counts the seconds. A failure's message shows under the fields; success closes
// nothing by itself (the caller closes when it wants to).

#include <QFuture>

#include <functional>
#include <map>
#include <vector>

#include "ui/dialogs/modal.h"
#include "ui/dialogs/working_counter.h"

class QLabel;
class QLineEdit;

namespace kn::ui {

class Icon;

struct FormField {
  QString key{};
  QString label{};
  bool secret = false;
  bool numeric = false;
  bool mono = false;
  bool autoComplete = false;
  bool optional = false;
};

using FormValues = std::map<QString, QString>;

struct FormOptions {
  QString title{};
  QString text{};
  QWidget* extra = nullptr;  // shown under the text, owned by the dialog
  std::vector<FormField> fields{};
  QString confirmLabel{};
  bool danger = false;
  bool slow = false;  // shows the "setting up encryption" hint while busy
  std::function<QFuture<void>(const FormValues& values)> onSubmit{};
  std::function<void()> onClose{};
};

class FormDialog : public Modal {
  Q_OBJECT
 public:
  static FormDialog* ask(ModalStack& stack, FormOptions options);

  void submit();
  bool busy() const { return busy_; }
  QLineEdit* field(const QString& key) const;
  QPushButton* confirmButton() const { return confirm_; }
  QString errorText() const;
  void requestClose() override;

 private:
  FormDialog(ModalStack& stack, FormOptions options);
  void setBusy(bool busy);
  void refreshConfirm();

  FormOptions options_;
  std::vector<std::pair<QString, QLineEdit*>> fields_;
  QPushButton* cancel_;
  QPushButton* confirm_;
  QLabel* error_;
  QWidget* hint_;
  Icon* hintSpinner_;
  WorkingCounter* counter_;
  bool busy_ = false;
};

}  // namespace kn::ui

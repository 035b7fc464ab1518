/*
 * Shows a recovery key and asks for two of its groups to be typed back. The constructor splits the
 * key, draws the two positions and builds the fields; refreshSaved() enables the button once both
 * are filled, and check() compares them and confirms the key in the background. Leaving early goes
 * through requestClose(), which asks first. confirming_ is shared by these methods and blocks a
 * second check or a close request while the confirmation runs.
 */
#include "ui/account/recovery_key_dialog.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include "ui/account/recovery_key_rules.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/plain_label.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/work_pool.h"

namespace kn::ui {
namespace {

constexpr int kCopiedMs = 2000;

// Blanks around the dashes let the key wrap between groups; a copied selection leaves
// them out, so it pastes as the key itself.
class KeyView : public QTextEdit {
 public:
  using QTextEdit::QTextEdit;

 protected:
  // A selection shown as AB - CD goes out as AB-CD. Only plain text is set, so no formatted
  // version with the blanks goes along.
  QMimeData* createMimeDataFromSelection() const override {
    auto* mime = new QMimeData;
    mime->setText(withoutWhiteSpace(textCursor().selectedText()));
    return mime;
  }
};

}  // namespace

RecoveryKeyDialog* RecoveryKeyDialog::open(AppContext& app, ModalStack& modals, const QString& key) {
  auto* dialog = new RecoveryKeyDialog(app, modals, key);
  dialog->showModal();
  return dialog;
}

// A click beside the dialog does not dismiss it. The groups are counted on the trimmed key, and
// the drawn positions count from 0.
RecoveryKeyDialog::RecoveryKeyDialog(AppContext& app, ModalStack& modals, const QString& key)
    : Modal(modals, app.text("rk.writeDown"), {.dismissOnScrim = false}),
      app_(app),
      key_(key.trimmed()),
      asked_(drawCheckGroups(static_cast<int>(recoveryKeyGroups(key_).size()))),
      copiedFor_(new QTimer(this)) {
  const QStringList groups = recoveryKeyGroups(key_);
  body()->addWidget(plainLabel(app_.text("rk.explain")));

  keyView_ = new KeyView;
  keyView_->setObjectName(QStringLiteral("recoveryKey"));
  keyView_->setReadOnly(true);
  keyView_->setProperty("knFont", "mono");
  keyView_->setAcceptRichText(false);
  keyView_->setPlainText(groups.join(QStringLiteral(" - ")));
  keyView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  keyView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  keyView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  keyView_->setStyleSheet(QStringLiteral("font-size: 16px;"));
  keyView_->setAccessibleName(app_.text("auth.recoveryKey"));
  // As tall as the wrapped key, whatever the width and the language.
  connect(keyView_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, keyView_,
          [this](const QSizeF& size) {
            // The scroll bars are off, so the view has to fit the whole text. Rounding up keeps
            // the last line from being cut: a height of 40.2 with margins of 1 and 1 gives 41 + 2
            // = 43.
            const QMargins margins = keyView_->contentsMargins();
            keyView_->setFixedHeight(static_cast<int>(std::ceil(size.height())) + margins.top() + margins.bottom());
          });
  body()->addWidget(keyView_);

  copy_ = new QPushButton(app_.t("rk.copy"));
  connect(copy_, &QPushButton::clicked, this, &RecoveryKeyDialog::copyKey);
  copiedFor_->setSingleShot(true);
  copiedFor_->setInterval(kCopiedMs);
  connect(copiedFor_, &QTimer::timeout, this, [this] { copy_->setText(app_.t("rk.copy")); });
  body()->addWidget(copy_, 0, Qt::AlignLeft);

  body()->addWidget(plainLabel(app_.text("rk.warn"), "warn"));
  auto* heading = plainLabel(app_.text("rk.check"), "strong");
  body()->addSpacing(4);
  body()->addWidget(heading);
  // Positions count from 0 but the texts count from 1: asked_ of 1 and 4 reads as groups 2 and 5.
  const QString groupsText = app_.text("rk.groupShort", {{"n", asked_.first + 1}}) + app_.text("rk.groupsJoin") +
                             app_.text("rk.groupShort", {{"n", asked_.second + 1}});
  body()->addWidget(plainLabel(app_.t("rk.checkText", {{"groups", groupsText.toStdString()}}), "muted"));

  const auto addGroupField = [this](int position) {
    auto* label = plainLabel(app_.text("rk.group", {{"n", position + 1}}), "muted");
    auto* field = new QLineEdit;
    field->setProperty("knFont", "mono");
    field->setAccessibleName(label->text());
    field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    label->setBuddy(field);
    body()->addWidget(label);
    body()->addWidget(field);
    // A wrong answer's message goes away with the next change, as it no longer describes what is
    // typed.
    connect(field, &QLineEdit::textChanged, this, [this] {
      error_->hide();
      refreshSaved();
    });
    connect(field, &QLineEdit::returnPressed, this, &RecoveryKeyDialog::check);
    return field;
  };
  first_ = addGroupField(asked_.first);
  second_ = addGroupField(asked_.second);

  error_ = plainLabel(app_.text("rk.wrong"), "error");
  error_->setAccessibleDescription(QStringLiteral("alert"));
  error_->hide();
  body()->addWidget(error_);
  body()->addWidget(plainLabel(app_.t("rk.footer"), "small"));

  later_ = addFooterButton(app_.text("rk.later"), ButtonKind::Plain);
  saved_ = addFooterButton(app_.text("rk.iSaved"), ButtonKind::Primary);
  saved_->setAutoDefault(false);
  connect(later_, &QPushButton::clicked, this, &RecoveryKeyDialog::requestClose);
  connect(saved_, &QPushButton::clicked, this, &RecoveryKeyDialog::check);
  // The key and the typed groups do not outlive the dialog in its widgets.
  connect(this, &ModalLayer::closed, this, [this] {
    first_->clear();
    second_->clear();
    keyView_->clear();
    key_.clear();
  });
  refreshSaved();
}

QWidget* RecoveryKeyDialog::initialFocus() { return copy_; }

QString RecoveryKeyDialog::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }

void RecoveryKeyDialog::requestClose() {
  // While a confirmation runs, its own handlers close the dialog or enable the buttons again.
  if (confirming_ || isClosed()) return;
  ConfirmDialog::ask(stack(), {.title = app_.t("rk.closeTitle"),
                               .text = app_.t("rk.closeBody"),
                               .confirmLabel = app_.t("rk.closeConfirm"),
                               .focusCancel = true,
                               .onConfirm = [guard = QPointer<RecoveryKeyDialog>(this)] {
                                 // The question may be answered after this dialog has gone, hence
                                 // the guard. closeLayer() is called directly, because
                                 // requestClose() would ask again; confirmRecoveryKey() is not
                                 // called on this path.
                                 if (guard) guard->closeLayer();
                                 return QtFuture::makeReadyFuture();
                               }});
}

void RecoveryKeyDialog::copyKey() {
  // Takes the key from key_ and not from the view, whose text has the added blanks.
  QGuiApplication::clipboard()->setText(withoutWhiteSpace(key_));
  copy_->setText(app_.t("rk.copied"));
  // start() restarts a running timer, so a second press gets the full 2000 ms again.
  copiedFor_->start();
}

void RecoveryKeyDialog::refreshSaved() {
  // Blanks alone do not count as a filled field.
  saved_->setEnabled(!confirming_ && !first_->text().trimmed().isEmpty() && !second_->text().trimmed().isEmpty());
}

void RecoveryKeyDialog::check() {
  // Return in a group field comes here too, even with the other field empty or a confirmation
  // running.
  if (!saved_->isEnabled()) return;
  if (!checkGroupsMatch(recoveryKeyGroups(key_), asked_, first_->text(), second_->text())) {
    error_->show();
    return;
  }
  // Set before refreshSaved(), which reads it to disable the button.
  confirming_ = true;
  refreshSaved();
  later_->setEnabled(false);
  // The work holds only a plain pointer to the account manager, which has to outlive it, and
  // touches no member of the dialog.
  whenSettled(
      QtConcurrent::run(workPool(), [accounts = app_.services().accounts.get()] { accounts->confirmRecoveryKey(); }),
      this,
      [this] {
        app_.toast(app_.text("rk.saved"));
        closeLayer();
      },
      [this](std::exception_ptr failure) {
        // After a failure the typed groups stay in place, so the user can press again without
        // retyping them.
        confirming_ = false;
        later_->setEnabled(true);
        refreshSaved();
        app_.errorToast(app_.messageOf(failure));
      });
}

}  // namespace kn::ui

/*
 * Runs the export in two asynchronous steps: pending edits are flushed first, then a worker builds
 * the archive and passes it to the host for saving. `running_` spans both steps and blocks a
 * second start. Each way out, whether saved, not written or failed, goes through
 * `setRunning(false)`, which gives the button back.
 */
#include "ui/transfer/export_panel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/export/markdown_export.h"
#include "ui/dialogs/icons.h"
#include "ui/dialogs/modal.h"
#include "ui/dialogs/plain_label.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/flush_registry.h"

namespace kn::ui {
QString exportFileName(const QDate& day) {
  return QStringLiteral("Kestrelnote-%1.zip").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

ExportPanel::ExportPanel(AppContext& app, QWidget* parent) : QWidget(parent), app_(app) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(plainLabel(app_.t("export.body"), "muted"));
  layout->addWidget(plainLabel(app_.t("export.warn"), "warn"));
  auto* row = new QHBoxLayout;
  button_ = new QPushButton(app_.t("export.button"));
  setButtonKind(button_, ButtonKind::Primary);
  spinner_ = new Icon("refresh", 16);
  spinner_->hide();
  working_ = plainLabel(app_.t("export.working"), "muted");
  working_->setWordWrap(false);
  working_->hide();
  row->addWidget(button_);
  row->addWidget(spinner_);
  row->addWidget(working_);
  row->addStretch(1);
  layout->addLayout(row);
  alert_ = plainLabel({}, "error");
  alert_->hide();
  layout->addWidget(alert_);
  connect(button_, &QPushButton::clicked, this, &ExportPanel::start);
}

// isHidden() looks at the label's own flag, so the text is reported even while the window around
// it is not on screen.
QString ExportPanel::alertText() const { return alert_->isHidden() ? QString() : alert_->text(); }

void ExportPanel::setRunning(bool running) {
  running_ = running;
  button_->setEnabled(!running);
  spinner_->setVisible(running);
  spinner_->setSpin(running);
  working_->setVisible(running);
}

void ExportPanel::fail(const QString& message) {
  setRunning(false);
  alert_->setText(message);
  alert_->show();
}

// Public, so it can be called without the button; the flag, not the disabled button, stops a
// second run.
void ExportPanel::start() {
  if (running_) return;
  alert_->hide();
  setRunning(true);
  // The export reads the store, so edits still waiting to be saved would be missing from the
  // archive without this flush.
  whenSettled(
      app_.flushes().flushAll(), this,
      [this] {
        core::ItemStore& store = *app_.services().store;
        core::Repository& repo = app_.repo();
        bridge::HostBridge::Files& files = app_.platform().files();
        // The name is fixed here and copied into the worker; the date is the local day of the
        // repository's clock.
        const std::string name = exportFileName(QDateTime::fromMSecsSinceEpoch(repo.now()).date()).toStdString();
        // The worker holds references to the store, the repository and the host's files, not
        // copies, so these must outlive the job.
        runOffGui(
            this,
            [&store, &repo, &files, name] {
              // Attachments not on this device are left out, as the archive's format allows.
              core::MarkdownZip archive = core::exportMarkdownZip(store, repo);
              return files.save(name, std::move(archive.zip));
            },
            [this](bool written) {
              // A `false` result is not an error: the panel just becomes idle, with no toast,
              // alert or signal.
              setRunning(false);
              if (!written) return;
              app_.toast(app_.t("export.done"));
              // Comes last because a listener may close the dialog that holds this panel.
              emit saved();
            },
            [this](std::exception_ptr failure) {
              fail(app_.t("export.failed", {{"message", app_.messageOf(failure).toStdString()}}));
            });
      },
      [this](std::exception_ptr failure) {
        // Only a failed save of pending edits fails the flush; name the first one.
        std::exception_ptr first = failure;
        // Rethrowing is how the type behind an exception_ptr is found. Any other error, or a
        // FlushError without causes, leaves `first` as the failure itself.
        try {
          std::rethrow_exception(failure);
        } catch (const FlushError& error) {
          if (!error.causes.empty()) first = error.causes.front();
        } catch (...) {
        }
        fail(app_.t("export.saveFirst", {{"message", app_.messageOf(first).toStdString()}}));
      });
}

}  // namespace kn::ui

/*
 * Wraps an export panel in a modal dialog. The panel's `saved` signal closes it directly, whereas
 * a close request passes only while no export runs.
 */
#include "ui/transfer/export_dialog.h"

#include <QVBoxLayout>

#include "ui/shell/app_context.h"
#include "ui/transfer/export_panel.h"

namespace kn::ui {

ExportDialog* ExportDialog::open(AppContext& app, ModalStack& modals) {
  auto* dialog = new ExportDialog(app, modals);
  dialog->showModal();
  return dialog;
}

ExportDialog::ExportDialog(AppContext& app, ModalStack& modals) : Modal(modals, app.t("export.title")) {
  panel_ = new ExportPanel(app);
  body()->addWidget(panel_);
  connect(panel_, &ExportPanel::saved, this, &ModalLayer::closeLayer);
}

void ExportDialog::requestClose() {
  if (!panel_->running()) closeLayer();
}

}  // namespace kn::ui

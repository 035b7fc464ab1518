#pragma once
// The export dialog: the export panel in a dialog of its own, closed once the archive is
// saved. It cannot be closed while the export runs.

#include "ui/dialogs/modal.h"

namespace kn::ui {

class AppContext;
class ExportPanel;

class ExportDialog : public Modal {
  Q_OBJECT
 public:
  // Shows the dialog; it deletes itself once closed.
  static ExportDialog* open(AppContext& app, ModalStack& modals);

  ExportPanel* panel() const { return panel_; }
  void requestClose() override;

 private:
  ExportDialog(AppContext& app, ModalStack& modals);

  ExportPanel* panel_;
};

}  // namespace kn::ui

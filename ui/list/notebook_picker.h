#pragma once
// The notebook picker: "No notebook", then every notebook depth-first, indented by its
// depth. Choosing closes the picker at once and hands the choice over. GUI thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/repo/repository.h"
#include "i18n/texts.h"
#include "ui/dialogs/modal.h"

namespace kn::ui {

class NotebookPicker : public Modal {
  Q_OBJECT
 public:
  using Chosen = std::function<void(const std::optional<std::string>& notebookId)>;
  // Shows the picker; it deletes itself once closed.
  static NotebookPicker* ask(ModalStack& stack, const i18n::Texts& texts, const std::vector<core::NotebookNode>& tree,
                             Chosen chosen);

 private:
  NotebookPicker(ModalStack& stack, const i18n::Texts& texts, const std::vector<core::NotebookNode>& tree,
                 Chosen chosen);
  void addChoice(const QString& label, int depth, std::optional<std::string> id);

  Chosen chosen_;
};

}  // namespace kn::ui

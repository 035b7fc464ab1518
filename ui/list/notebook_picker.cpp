/*
 * Fills a modal with one button per notebook, built once from the given tree before the modal is
 * shown. Every button leads to the same click handler, which closes the layer and then passes on
 * the id it captured.
 */
#include "ui/list/notebook_picker.h"

#include <QVBoxLayout>

#include "ui/list/screen_text.h"

namespace kn::ui {

NotebookPicker* NotebookPicker::ask(ModalStack& stack, const i18n::Texts& texts,
                                    const std::vector<core::NotebookNode>& tree, Chosen chosen) {
  auto* picker = new NotebookPicker(stack, texts, tree, std::move(chosen));
  picker->showModal();
  return picker;
}

NotebookPicker::NotebookPicker(ModalStack& stack, const i18n::Texts& texts, const std::vector<core::NotebookNode>& tree,
                               Chosen chosen)
    : Modal(stack, screenText(texts, "list.pickNotebook")), chosen_(std::move(chosen)) {
  body()->setSpacing(1);
  // An empty id stands for "no notebook", which keeps it distinct from every real id.
  addChoice(screenText(texts, "list.noNotebook"), 0, std::nullopt);
  const QString untitled = screenText(texts, "common.untitled");
  // A std::function because the lambda has to call itself by name.
  std::function<void(const std::vector<core::NotebookNode>&)> walk = [&](const auto& nodes) {
    for (const core::NotebookNode& node : nodes) {
      const QString title = QString::fromStdString(node.notebook.title).trimmed();
      addChoice(title.isEmpty() ? untitled : title, node.depth, node.notebook.id);
      walk(node.children);
    }
  };
  walk(tree);
}

void NotebookPicker::addChoice(const QString& label, int depth, std::optional<std::string> id) {
  auto* button = new QPushButton(label);
  button->setProperty("knKind", "row");
  // Depth 0 gives 12 px, depth 2 gives 12 + 28 = 40 px.
  button->setStyleSheet(QStringLiteral("padding-left: %1px;").arg(12 + 14 * depth));
  connect(button, &QPushButton::clicked, this, [this, id = std::move(id)] {
    // Copied before closing, so the call does not depend on a member of a picker that is going
    // away.
    Chosen chosen = chosen_;
    closeLayer();
    if (chosen) chosen(id);
  });
  body()->addWidget(button);
}

}  // namespace kn::ui

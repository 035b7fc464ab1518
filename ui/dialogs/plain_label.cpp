/*
 * Builds a word-wrapping, plain-text label that the caller owns until a parent takes it.
 */
#include "ui/dialogs/plain_label.h"

namespace kn::ui {

QLabel* plainLabel(const QString& text, const char* style) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  if (style) label->setProperty("knText", style);
  return label;
}

}  // namespace kn::ui

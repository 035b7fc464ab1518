#pragma once
// The label dialogs show text in: plain text (never read as markup, since it may hold
// names and messages from elsewhere), wrapped, in one of the style sheet's text styles.

#include <QLabel>
#include <QString>

namespace kn::ui {

// `style` is a knText value ("muted", "small", "error", …) or null for body text.
QLabel* plainLabel(const QString& text, const char* style = nullptr);

}  // namespace kn::ui

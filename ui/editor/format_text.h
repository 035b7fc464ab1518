#pragma once
// The formatting commands of the formatting bar as pure text rules. Positions are
// UTF-16 code units (QString indices), as QTextCursor positions are.

#include <QString>
#include <array>

namespace kn::ui {

enum class FormatCommand { Bold, Italic, Strike, Heading, Bullet, Numbered, Checklist, Quote, Code, Link };

// The bar's order.
inline constexpr std::array<FormatCommand, 10> kFormatCommands = {
    FormatCommand::Bold,   FormatCommand::Italic,   FormatCommand::Strike,    FormatCommand::Heading,
    FormatCommand::Bullet, FormatCommand::Numbered, FormatCommand::Checklist, FormatCommand::Quote,
    FormatCommand::Code,   FormatCommand::Link};

// "bold", "italic", ...: the icon name; the label key is "fmt." + the name.
const char* formatCommandName(FormatCommand command);
// The command's key in the editor, as QKeySequence's portable text ("Ctrl+B").
const char* formatShortcut(FormatCommand command);

// Replace [from, to) of the text with `insert`, then select anchor..head; all positions
// in the text as given (anchor and head after the replacement).
struct FormatResult {
  qsizetype from = 0;
  qsizetype to = 0;
  QString insert;
  qsizetype anchor = 0;
  qsizetype head = 0;

  friend bool operator==(const FormatResult&, const FormatResult&) = default;
};

// Applies `command` to the selection a..b of `text` (ordered and clamped to the text
// first). Never fails.
FormatResult formatText(const QString& text, qsizetype a, qsizetype b, FormatCommand command);

}  // namespace kn::ui

#pragma once
// The quote and list markup at the start of a line, as Enter continues it and Backspace
// removes it. Pure text rules; positions are UTF-16 code units within the line.

#include <QString>
#include <optional>

namespace kn::ui {

struct LineMarkup {
  qsizetype length = 0;      // the markup with its trailing blanks: the text starts here
  qsizetype innerStart = 0;  // where the innermost part (list marker, else last '>') starts
  bool hasList = false;      // a bullet or number, perhaps with a task box
  QString continuation;      // the markup of the next line: numbers counted on, boxes empty
};

// Nothing when the line opens with no quote or list markup.
std::optional<LineMarkup> lineMarkup(const QString& line);

}  // namespace kn::ui

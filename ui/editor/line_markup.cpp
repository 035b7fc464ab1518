/*
 * Moves one index over the quote signs, the list marker and the task box in turn, building the
 * next line's opening on the way: "> - [x] a" gives length 8, innerStart 2 and continuation "> - [
 * ] ".
 */
#include "ui/editor/line_markup.h"

namespace kn::ui {
namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

qsizetype skipBlanks(const QString& s, qsizetype pos) {
  while (pos < s.size() && isBlank(s[pos])) ++pos;
  return pos;
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::optional<LineMarkup> lineMarkup(const QString& line) {
  LineMarkup markup;
  qsizetype pos = skipBlanks(line, 0);
  bool quoted = false;
  while (pos < line.size() && line[pos] == u'>') {
    quoted = true;
    markup.innerStart = pos;
    pos = skipBlanks(line, pos + 1);
  }
  QString continuation = line.left(pos);

  // A bullet or a number of at most nine digits, then a blank.
  qsizetype marker = pos;
  // -1 means no number, as 0 is a valid one.
  qsizetype number = -1;
  if (marker < line.size() && (line[marker] == u'-' || line[marker] == u'*' || line[marker] == u'+')) {
    ++marker;
  } else {
    while (marker < line.size() && isAsciiDigit(line[marker]) && marker - pos < 9) ++marker;
    if (marker > pos && marker < line.size() && (line[marker] == u'.' || line[marker] == u')')) {
      // Nine digits at most, so neither the conversion nor number + 1 can overflow.
      number = line.mid(pos, marker - pos).toLongLong();
      ++marker;
    } else {
      // Digits without '.' or ')' are text, so the marker is given up.
      marker = pos;
    }
  }
  // "-x" and "1.5" are text: a blank or the line's end must follow.
  const bool listed = marker > pos && (marker == line.size() || isBlank(line[marker]));
  if (!listed && !quoted) return std::nullopt;
  if (listed) {
    markup.hasList = true;
    markup.innerStart = pos;
    // "9) a" continues with "10) ".
    continuation += number >= 0 ? QString::number(number + 1) + line[marker - 1] : line.mid(pos, marker - pos);
    const qsizetype afterMarker = skipBlanks(line, marker);
    continuation += line.mid(marker, afterMarker - marker);
    pos = afterMarker;
    const bool box = pos + 2 < line.size() && line[pos] == u'[' && line[pos + 2] == u']' &&
                     (line[pos + 1] == u' ' || line[pos + 1] == u'x' || line[pos + 1] == u'X') &&
                     (pos + 3 == line.size() || isBlank(line[pos + 3]));
    if (box) {
      const qsizetype afterBox = skipBlanks(line, pos + 3);
      continuation +=
          QStringLiteral("[ ]") + (afterBox == pos + 3 ? QStringLiteral(" ") : line.mid(pos + 3, afterBox - pos - 3));
      pos = afterBox;
    }
    // A marker that ends the line has no blank to copy.
    if (afterMarker == marker) continuation += u' ';
  }
  markup.length = pos;
  markup.continuation = continuation;
  return markup;
}

}  // namespace kn::ui

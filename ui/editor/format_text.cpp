/*
 * Computes Markdown edits on a text and a selection without changing the text. formatText() puts
 * the selection in order and hands it to one of three helpers: inline marks, links or line
 * prefixes. Each answers the range to replace, the replacement and the selection to set
 * afterwards, in positions of the new text. Most commands are toggles, so the helpers look for
 * existing marks before they add any.
 */
#include "ui/editor/format_text.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace kn::ui {
namespace {

bool isBlank(QChar c) { return c.isSpace(); }

qsizetype skipBlanks(const QString& s, qsizetype pos) {
  while (pos < s.size() && isBlank(s[pos])) ++pos;
  return pos;
}

bool isBlankText(const QString& s) { return skipBlanks(s, 0) == s.size(); }

// ---- inline marks ----

qsizetype runBefore(const QString& text, qsizetype pos, QChar c) {
  // Counts how many times `c` stands directly before `pos`.
  qsizetype n = 0;
  while (pos - n > 0 && text[pos - n - 1] == c) ++n;
  return n;
}

qsizetype runAfter(const QString& text, qsizetype pos, QChar c) {
  qsizetype n = 0;
  while (pos + n < text.size() && text[pos + n] == c) ++n;
  return n;
}

// Inserts an empty pair with the caret in the middle: bold at position 5 inserts four asterisks
// and puts the caret at 7.
FormatResult caretBetweenMarks(qsizetype a, qsizetype b, const QString& mark) {
  return {a, b, mark + mark, a + mark.size(), a + mark.size()};
}

// Tries in turn: marks just outside the selection are removed, marks at the ends inside it are
// removed, an empty or blank selection becomes an empty pair, and anything else is wrapped.
FormatResult toggleInline(const QString& text, qsizetype a, qsizetype b, FormatCommand command) {
  const QString mark = command == FormatCommand::Bold     ? QStringLiteral("**")
                       : command == FormatCommand::Italic ? QStringLiteral("*")
                       : command == FormatCommand::Strike ? QStringLiteral("~~")
                                                          : QStringLiteral("`");
  const qsizetype len = mark.size();
  const QChar c = mark[0];
  const QString selected = text.mid(a, b - a);

  const qsizetype before = runBefore(text, a, c);
  const qsizetype after = runAfter(text, b, c);
  // Bold and italic share the asterisk, so the length of the run decides. One is italic, two is
  // bold and three is both, which makes an odd run italic and a run of two or more bold.
  const bool wrapped = command == FormatCommand::Italic ? before % 2 == 1 && after % 2 == 1
                       : command == FormatCommand::Bold ? before >= 2 && after >= 2
                                                        : before >= len && after >= len;
  // The range grows to take in the marks: in "**ab**" with 2 to 4 selected, 0 to 6 is replaced by
  // "ab", and 0 to 2 is selected.
  if (wrapped) return {a - len, b + len, selected, a - len, a - len + selected.size()};

  // At least one character must remain between the marks, so a selected "****" is not read as bold
  // around nothing.
  if (selected.size() >= 2 * len + 1 && selected.startsWith(mark) && selected.endsWith(mark)) {
    const QString inside = selected.mid(len, selected.size() - 2 * len);
    // Bold text is not taken for italic.
    const bool boldInside = command == FormatCommand::Italic && (inside.startsWith(c) || inside.endsWith(c));
    if (!boldInside) return {a, b, inside, a, a + inside.size()};
  }

  if (a == b) return caretBetweenMarks(a, b, mark);

  // Blanks at the ends stay outside the marks, since Markdown does not open emphasis before a
  // blank or close it after one. Making " ab " bold at 0 gives " **ab** " with 3 to 5 selected.
  const qsizetype coreStart = skipBlanks(selected, 0);
  if (coreStart == selected.size()) return caretBetweenMarks(a, b, mark);
  qsizetype coreEnd = selected.size();
  while (isBlank(selected[coreEnd - 1])) --coreEnd;
  const QString core = selected.mid(coreStart, coreEnd - coreStart);
  const QString insert = selected.left(coreStart) + mark + core + mark + selected.mid(coreEnd);
  const qsizetype anchor = a + coreStart + len;
  return {a, b, insert, anchor, anchor + core.size()};
}

// ---- links ----

// "[label](target)" with no ']' in the label and no ')' in the target.
bool splitLink(const QString& s, QString* label) {
  if (!s.startsWith(u'[') || !s.endsWith(u')')) return false;
  const qsizetype close = s.indexOf(u']');
  if (close < 0 || close + 1 >= s.size() || s[close + 1] != u'(') return false;
  // The first closing parenthesis after the target starts must be the last character, so two links
  // in one selection are not taken for one.
  if (s.indexOf(u')', close + 2) != s.size() - 1) return false;
  *label = s.mid(1, close - 1);
  return true;
}

bool isWebOrMailAddress(const QString& s) {
  for (const QLatin1StringView scheme :
       {QLatin1StringView("http://"), QLatin1StringView("https://"), QLatin1StringView("mailto:")}) {
    if (!s.startsWith(scheme, Qt::CaseInsensitive)) continue;
    // A bare scheme such as "mailto:" is no address.
    if (s.size() == scheme.size()) return false;
    return std::none_of(s.begin() + scheme.size(), s.end(), isBlank);
  }
  return false;
}

// A whole link is reduced to its label. An address becomes the target with the caret in the empty
// label, and other text becomes the label with the placeholder "url" selected for typing over.
FormatResult formatLink(const QString& text, qsizetype a, qsizetype b) {
  const QString selected = text.mid(a, b - a);
  QString label;
  if (splitLink(selected, &label)) return {a, b, label, a, a + label.size()};
  if (a == b) return {a, b, QStringLiteral("[](url)"), a + 1, a + 1};
  const QString trimmed = selected.trimmed();
  if (isWebOrMailAddress(trimmed)) return {a, b, "[](" + trimmed + ")", a + 1, a + 1};
  // Skips "[", the label and "](": for "ab" at 0 this is 5, and 5 to 8 covers "url" in
  // "[ab](url)".
  const qsizetype url = a + 1 + selected.size() + 2;
  return {a, b, "[" + selected + "](url)", url, url + 3};
}

// ---- line prefixes ----

enum class LineKind { None, Heading, Quote, Checklist, Bullet, Numbered };

// A line split into leading blanks, recognised prefix and remainder. The prefix text itself is not
// kept, so joining indent and rest gives the line without it.
struct ParsedLine {
  QString indent;
  LineKind kind = LineKind::None;
  int level = 0;  // heading level
  QString rest;
};

bool isBulletChar(QChar c) { return c == u'-' || c == u'*' || c == u'+'; }

// Each answers the length of its prefix at the start of `s`, or 0.
qsizetype headingPrefix(const QString& s, int* level) {
  // Counts up to seven, so that a run too long for a heading is told apart from six and refused.
  qsizetype n = 0;
  while (n < s.size() && n < 7 && s[n] == u'#') ++n;
  if (n == 0 || n > 6 || n >= s.size() || !isBlank(s[n])) return 0;
  *level = static_cast<int>(n);
  return skipBlanks(s, n);
}

qsizetype quotePrefix(const QString& s) {
  if (!s.startsWith(u'>')) return 0;
  // Takes at most one space, so further indentation inside the quote stays in the rest.
  return s.size() > 1 && s[1] == u' ' ? 2 : 1;
}

qsizetype checklistPrefix(const QString& s) {
  if (s.isEmpty() || !isBulletChar(s[0])) return 0;
  // In "- [x] a" the box is at 2, the mark at 3 and the blank at 5, which gives a prefix of 6.
  const qsizetype box = skipBlanks(s, 1);
  // At least one blank, "[?]" and one blank after it.
  if (box == 1 || box + 3 >= s.size() || s[box] != u'[' || s[box + 2] != u']') return 0;
  const QChar mark = s[box + 1];
  if ((mark != u' ' && mark != u'x' && mark != u'X') || !isBlank(s[box + 3])) return 0;
  return skipBlanks(s, box + 3);
}

qsizetype bulletPrefix(const QString& s) {
  if (s.size() < 2 || !isBulletChar(s[0]) || !isBlank(s[1])) return 0;
  return skipBlanks(s, 1);
}

qsizetype numberedPrefix(const QString& s) {
  // isDigit() also accepts digits of other scripts; the bound of 128 keeps to ASCII. "12. a" gives
  // a prefix of 4.
  qsizetype n = 0;
  while (n < s.size() && s[n].isDigit() && s[n].unicode() < 128) ++n;
  if (n == 0 || n + 1 >= s.size() || (s[n] != u'.' && s[n] != u')') || !isBlank(s[n + 1])) return 0;
  return skipBlanks(s, n + 1);
}

// The checklist is tested before the bullet, because "- [ ] a" would match as a bullet too. "  -
// [x] a" gives an indent of two blanks, the kind Checklist and the rest "a".
ParsedLine parseLine(const QString& line) {
  ParsedLine parsed;
  const qsizetype indentEnd = skipBlanks(line, 0);
  parsed.indent = line.left(indentEnd);
  const QString body = line.mid(indentEnd);
  qsizetype prefix = 0;
  if ((prefix = headingPrefix(body, &parsed.level))) {
    parsed.kind = LineKind::Heading;
  } else if ((prefix = quotePrefix(body))) {
    parsed.kind = LineKind::Quote;
  } else if ((prefix = checklistPrefix(body))) {
    parsed.kind = LineKind::Checklist;
  } else if ((prefix = bulletPrefix(body))) {
    parsed.kind = LineKind::Bullet;
  } else if ((prefix = numberedPrefix(body))) {
    parsed.kind = LineKind::Numbered;
  }
  parsed.rest = body.mid(prefix);
  return parsed;
}

LineKind kindOf(FormatCommand command) {
  switch (command) {
    case FormatCommand::Heading:
      return LineKind::Heading;
    case FormatCommand::Quote:
      return LineKind::Quote;
    case FormatCommand::Checklist:
      return LineKind::Checklist;
    case FormatCommand::Bullet:
      return LineKind::Bullet;
    case FormatCommand::Numbered:
      return LineKind::Numbered;
    default:
      return LineKind::None;
  }
}

// Headings get nothing here; formatLines() builds their marks from the level. `number` matters to
// numbered lists alone.
QString newPrefix(LineKind kind, int number) {
  switch (kind) {
    case LineKind::Quote:
      return QStringLiteral("> ");
    case LineKind::Checklist:
      return QStringLiteral("- [ ] ");
    case LineKind::Bullet:
      return QStringLiteral("- ");
    case LineKind::Numbered:
      return QString::number(number) + QStringLiteral(". ");
    default:
      return {};
  }
}

// Cycles through none, 1, 2, 3 and back to none; levels 4 to 6 also go to none.
int nextHeadingLevel(int level) { return level >= 3 ? 0 : level + 1; }

// Widens the selection to whole lines, strips each line's prefix and puts a new one on where the
// command calls for it. A line thus changes kind instead of collecting prefixes.
FormatResult formatLines(const QString& text, qsizetype a, qsizetype b, FormatCommand command) {
  // Taken before `b` may move, so a selected lone line break still counts as a selection.
  const bool caret = a == b;
  // A selection that ends just after a line break does not pull in the next line: 0 to 2 in "a\nb"
  // covers "a" alone.
  if (b > a && text[b - 1] == u'\n') --b;
  // Position 0 is handled apart, because lastIndexOf() reads a start of -1 as the last character.
  const qsizetype from = a == 0 ? 0 : text.lastIndexOf(u'\n', a - 1) + 1;
  qsizetype to = text.indexOf(u'\n', b);
  if (to < 0) to = text.size();

  const QStringList lines = text.mid(from, to - from).split(u'\n');
  std::vector<ParsedLine> parsed;
  parsed.reserve(lines.size());
  for (const QString& line : lines) parsed.push_back(parseLine(line));
  // Blank lines within a block get no prefix, while a single blank line does, so that a list can
  // be started on it.
  const auto isEmpty = [&](const ParsedLine& line) { return lines.size() > 1 && isBlankText(line.rest); };

  const LineKind kind = kindOf(command);
  QStringList out;
  if (kind == LineKind::Heading) {
    // The first line with content sets the level for the block: "## a" followed by "b" makes both
    // level 3.
    const auto first = std::find_if(parsed.begin(), parsed.end(), [&](const ParsedLine& l) { return !isEmpty(l); });
    const ParsedLine& decider = first == parsed.end() ? parsed.front() : *first;
    const int level = nextHeadingLevel(decider.kind == LineKind::Heading ? decider.level : 0);
    const QString marks = level == 0 ? QString() : QString(level, u'#') + u' ';
    for (const ParsedLine& line : parsed) out << line.indent + (isEmpty(line) ? QString() : marks) + line.rest;
  } else {
    // Prefixes come off only when each line with content already has this kind; one differing line
    // makes the command add them throughout.
    const bool allOfKind =
        std::all_of(parsed.begin(), parsed.end(), [&](const ParsedLine& l) { return isEmpty(l) || l.kind == kind; });
    int number = 0;
    for (const ParsedLine& line : parsed) {
      const bool prefixed = !allOfKind && !isEmpty(line);
      // The number advances on prefixed lines only, so "a", a blank line and "b" become "1. a",
      // the blank line and "2. b".
      out << line.indent + (prefixed ? newPrefix(kind, ++number) : QString()) + line.rest;
    }
  }
  const QString insert = out.join(u'\n');

  // Selects the whole replaced block, so repeating the command acts on the same lines.
  if (!caret) return {from, to, insert, from, from + insert.size()};
  // The caret's line: its index among the block's lines and its start before and after.
  const auto lineIndex = text.mid(from, a - from).count(u'\n');
  qsizetype oldStart = from;
  qsizetype newStart = from;
  for (qsizetype i = 0; i < lineIndex; ++i) {
    oldStart += lines[i].size() + 1;
    newStart += out[i].size() + 1;
  }
  // Shifts the caret by the change in its line's length: at 1 in "ab", a bullet moves it to 3 in
  // "- ab". Taking the bullet off with the caret at 1 gives -1, which the clamp turns into the
  // line start.
  const qsizetype moved = a - oldStart + out[lineIndex].size() - lines[lineIndex].size();
  const qsizetype position = newStart + std::clamp<qsizetype>(moved, 0, out[lineIndex].size());
  return {from, to, insert, position, position};
}

}  // namespace

// The keys other editors use where they have them; clear of the window menu's.
const char* formatShortcut(FormatCommand command) {
  switch (command) {
    case FormatCommand::Bold:
      return "Ctrl+B";
    case FormatCommand::Italic:
      return "Ctrl+I";
    case FormatCommand::Strike:
      return "Ctrl+Shift+X";
    case FormatCommand::Heading:
      return "Ctrl+Shift+H";
    case FormatCommand::Bullet:
      return "Ctrl+Shift+8";
    case FormatCommand::Numbered:
      return "Ctrl+Shift+7";
    case FormatCommand::Checklist:
      return "Ctrl+Shift+L";
    case FormatCommand::Quote:
      return "Ctrl+Shift+9";
    case FormatCommand::Code:
      return "Ctrl+Shift+C";
    case FormatCommand::Link:
      return "Ctrl+K";
  }
  // Reached only for a value outside the listed commands.
  return "";
}

const char* formatCommandName(FormatCommand command) {
  switch (command) {
    case FormatCommand::Bold:
      return "bold";
    case FormatCommand::Italic:
      return "italic";
    case FormatCommand::Strike:
      return "strike";
    case FormatCommand::Heading:
      return "heading";
    case FormatCommand::Bullet:
      return "bullet";
    case FormatCommand::Numbered:
      return "numbered";
    case FormatCommand::Checklist:
      return "checklist";
    case FormatCommand::Quote:
      return "quote";
    case FormatCommand::Code:
      return "code";
    case FormatCommand::Link:
      return "link";
  }
  return "";
}

FormatResult formatText(const QString& text, qsizetype a, qsizetype b, FormatCommand command) {
  // The helpers index the text directly and rely on 0 <= a <= b <= size. The swap makes a
  // selection dragged backward act like a forward one.
  a = std::clamp<qsizetype>(a, 0, text.size());
  b = std::clamp<qsizetype>(b, 0, text.size());
  if (a > b) std::swap(a, b);
  switch (command) {
    case FormatCommand::Bold:
    case FormatCommand::Italic:
    case FormatCommand::Strike:
    case FormatCommand::Code:
      return toggleInline(text, a, b, command);
    case FormatCommand::Link:
      return formatLink(text, a, b);
    // A command without a case above ends up here; if kindOf() does not know it either, line
    // prefixes are stripped and none added.
    default:
      return formatLines(text, a, b, command);
  }
}

}  // namespace kn::ui

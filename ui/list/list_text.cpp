/*
 * Reduces Markdown previews and search snippets to the short texts of a list row, and settles
 * dates, note order and trash lines. Titles, previews and snippets share one path:
 * dropResourceLinks removes attachments, plainText strips the markup and collapseSpace flattens
 * the rest. rowPreview and snippetText then take away a leading title, so they need it exactly as
 * displayTitle gave it. Highlight marks are control characters within the text, which the snippet
 * functions step over when they compare and remove when they measure.
 */
#include "ui/list/list_text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <string>

#include "i18n/format.h"
#include "ui/list/screen_text.h"

namespace kn::ui {
namespace {

// With this option \w, \d and \s reach beyond ASCII, so Cyrillic letters count as word characters
// in the emphasis patterns.
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto kLines = QRegularExpression::MultilineOption;
const QString kEllipsis = QStringLiteral("…");

// Adds kUnicode whatever the caller passes, so a pattern that names only kLines keeps it. Patterns
// are read as UTF-8, which the "…" in `cutAtEnd` depends on.
QRegularExpression rx(const char* pattern, QRegularExpression::PatternOptions options = kUnicode) {
  return QRegularExpression(QString::fromUtf8(pattern), options | kUnicode);
}

// Replaces every match by what `make` builds from it.
template <class Make>
QString replaceEach(const QString& text, const QRegularExpression& pattern, Make make) {
  QString out;
  qsizetype last = 0;
  // Matches are looked up in the original text, so what `make` returns is not searched again.
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    out += QStringView(text).mid(last, match.capturedStart() - last);
    out += make(match);
    last = match.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

// Trims first, so that an ellipsis followed by blanks is still found, and drops one ellipsis at
// most.
QString withoutEllipsis(QString text) {
  text = text.trimmed();
  if (text.endsWith(kEllipsis)) text.chop(kEllipsis.size());
  return text;
}

// The index in `text` just after a prefix that reads as `prefix` when the highlight marks
// are skipped and case is ignored; -1 when it does not begin so. `inside` tells whether
// the cut falls inside a highlighted part.
qsizetype markedPrefixEnd(const QString& text, const QString& prefix, bool& inside) {
  // For a highlighted "Milk run" and the prefix "Milk" this skips the opening mark, matches four
  // letters and returns 5 with `inside` true. Marks are skipped only before a wanted character, so
  // one that follows the prefix is left to the caller.
  qsizetype i = 0;
  inside = false;
  for (const QChar wanted : prefix) {
    while (i < text.size() && (text[i] == kMarkOpen || text[i] == kMarkClose)) inside = text[i++] == kMarkOpen;
    if (i >= text.size() || text[i].toCaseFolded() != wanted.toCaseFolded()) return -1;
    ++i;
  }
  return i;
}

}  // namespace

QString plainText(const QString& markdown) {
  // Has to run before `cutAtEnd`: "![pic](:/0a1b" becomes "…" here, whereas the later pattern
  // would leave "pic".
  static const QRegularExpression cutResourceAtEnd = rx(R"(!?\[[^\]\n]*\]\(:/[^)\n]*\z)");
  static const QRegularExpression image = rx(R"(!\[([^\]\n]*)\]\([^)\n]*\))");
  static const QRegularExpression link = rx(R"(\[([^\]\n]*)\]\([^)\n]*\))");
  static const QRegularExpression cutAtEnd = rx(R"(!?\[([^\]\n]*)\]\([^)\n]*?(…?)\z)");
  // Each part is optional, so quote signs, a bullet or number and a task box go in one match: "
  // 2) [x] done" gives "done". A heading takes one to six hashes followed by a blank, so "#######
  // x" stays.
  static const QRegularExpression lineStart =
      rx(R"(^[ \t]*(?:#{1,6}[ \t]+|>+ ?|(?:[-*+]|\d+[.)])[ \t]+)?(?:\[[ xX]\][ \t]*)?)", kLines);
  // Catches boxes in the middle of a line. White space or an end of the text is required on both
  // sides, so "a[x]b" is kept.
  static const QRegularExpression taskBox = rx(R"((?<!\S)(?:(?:[-*+]|\d+[.)])[ \t]+)?\[[ xX]\](?=\s|\z))");
  static const QRegularExpression fence = rx(R"(^[ \t]*(?:```|~~~)[ \t]*[\w+#.-]*[ \t]*$)", kLines);
  static const QRegularExpression rule = rx(R"(^[ \t]*(?:-{3,}|\*{3,}|_{3,})[ \t]*$)", kLines);
  static const QRegularExpression strongMarks = rx(R"(\*\*|__|~~|`)");
  // The opening star must touch the text and no word character may stand outside the pair, so "2 *
  // 3 * 4" is kept. The underscore pattern keeps snake_case_name by the same rule.
  static const QRegularExpression starEmphasis = rx(R"((?<!\w)\*(\S[^*\n]*?)\*(?!\w))");
  static const QRegularExpression underscoreEmphasis = rx(R"((?<!\w)_(\S[^_\n]*?)_(?!\w))");

  QString text = markdown;
  text.replace(cutResourceAtEnd, kEllipsis);
  // Images go before links, since the link pattern also matches the part after the "!" and would
  // turn "![cat](a.png)" into "!cat". An image with blank alternative text still leaves a picture
  // sign.
  text = replaceEach(text, image, [](const QRegularExpressionMatch& m) {
    const QString alt = m.captured(1).trimmed();
    return alt.isEmpty() ? QStringLiteral("🖼") : alt;
  });
  text.replace(link, QStringLiteral("\\1"));
  text.replace(cutAtEnd, QStringLiteral("\\1\\2"));
  text.replace(lineStart, QString());
  text.replace(taskBox, QString());
  // Whole-line patterns go before the inline marks: `strongMarks` would turn "```js" into "js" and
  // "***" into "*", and neither would then be recognised. Only the content of the line goes; its
  // line break stays.
  text.replace(fence, QString());
  text.replace(rule, QString());
  text.replace(strongMarks, QString());
  text.replace(starEmphasis, QStringLiteral("\\1"));
  text.replace(underscoreEmphasis, QStringLiteral("\\1"));
  return text;
}

QString dropResourceLinks(const QString& text) {
  // The closing parenthesis is optional, so that a link cut off within its id is removed too.
  static const QRegularExpression resourceLink = rx(R"(!?\[[^\]\n]*\]\(:/[0-9a-fA-F-]*\)?)");
  // Matches an image cut at any point after "![": within its text, after the bracket or within the
  // address.
  static const QRegularExpression cutImage = rx(R"(!\[[^\]\n]*(?:\](?:\([^)\n]*)?)?\z)");
  QString out = text;
  out.replace(resourceLink, QString());
  out.replace(cutImage, QString());
  return out;
}

QString collapseSpace(const QString& text) {
  // Not QString::simplified: it also drops the highlight marks. A plain loop, as this runs on
  // every list row. The set is a Unicode regex's \s: QChar::isSpace and the Mongolian vowel
  // separator, which Unicode no longer counts as a space but PCRE2 still does.
  QString out;
  out.reserve(text.size());
  bool pendingSpace = false;
  for (const QChar c : text) {
    if (c.isSpace() || c == QChar(0x180E)) {
      // A blank is owed only once something has been written, and is added only before a further
      // character. That trims both ends in the same pass.
      pendingSpace = !out.isEmpty();
      continue;
    }
    if (pendingSpace) out += QLatin1Char(' ');
    pendingSpace = false;
    out += c;
  }
  return out;
}

QString firstLineSummary(const QString& text) {
  const QStringList lines = plainText(text).split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    QString summary = collapseSpace(line);
    // Lines that held nothing but markup, such as a fence or a rule, are passed over.
    if (summary.isEmpty()) continue;
    if (summary.size() > 80) summary = summary.left(80) + kEllipsis;
    return summary;
  }
  return {};
}

QString displayTitle(const QString& title, const QString& preview) {
  const QString trimmed = title.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  // Attachments are removed first, or the alternative text of a picture would become the title.
  return firstLineSummary(dropResourceLinks(preview));
}

QString rowPreview(const QString& preview, const QString& shownTitle) {
  QStringList lines = plainText(dropResourceLinks(preview)).split(QLatin1Char('\n'));
  const auto first =
      std::find_if(lines.begin(), lines.end(), [](const QString& line) { return !collapseSpace(line).isEmpty(); });
  if (first != lines.end()) {
    const QString summary = collapseSpace(*first);
    const QString titleBare = withoutEllipsis(shownTitle).toLower();
    const bool same = withoutEllipsis(summary).toLower() == titleBare;
    // A title cut by firstLineSummary is shorter than its line and fails the equality test. With a
    // line of 81 letters, the title is 80 letters and "…", and the line starts with those 80.
    const bool continued =
        shownTitle.trimmed().endsWith(kEllipsis) && summary.toLower().startsWith(withoutEllipsis(shownTitle).toLower());
    // Whatever stands above `first` is blank, so erasing from the top loses no other text.
    if (same || continued) lines.erase(lines.begin(), first + 1);
  }
  return collapseSpace(lines.join(QLatin1Char('\n')));
}

QString snippetText(const QString& snippet, const QString& shownTitle) {
  const QString text = collapseSpace(plainText(dropResourceLinks(snippet)));
  const QString title = withoutEllipsis(shownTitle);
  if (title.isEmpty()) return text;
  bool inside = false;
  const qsizetype end = markedPrefixEnd(text, title, inside);
  if (end < 0) return text;
  QString rest = text.mid(end);
  // A mark right after the cut belongs to the rest.
  QString visible = rest;
  visible.remove(kMarkOpen).remove(kMarkClose);
  // With only marks and blanks left, the row keeps the whole snippet instead of an empty second
  // line.
  if (visible.trimmed().isEmpty()) return text;
  rest = rest.trimmed();
  // The opening mark was cut away with the title, so it is put back to pair with the closing mark
  // still in `rest`.
  return inside ? kMarkOpen + rest : rest;
}

QString leadToFirstMark(const QString& text, int room, const std::function<int(const QString&)>& advance) {
  const qsizetype open = text.indexOf(kMarkOpen);
  // Either there is no highlight or it comes first; in both cases there is no lead to cut.
  if (open <= 0) return text;
  qsizetype close = text.indexOf(kMarkClose, open);
  if (close < 0) close = text.size();
  const int ellipsis = advance(kEllipsis);
  // From `from` to the end of the first highlight, with the ellipses around it.
  auto fits = [&](qsizetype from, int lead) {
    QString shown = text.mid(from, close - from);
    // The closing mark needs no removal, because the range stops just before it.
    shown.remove(kMarkOpen);
    return lead + advance(shown) + ellipsis <= room;
  };
  if (fits(0, 0)) return text;
  qsizetype from = 0;
  // Drops one word a round and ends at the highlight itself, whether or not that fits. With one
  // unit a character and room 18, "one two three kestrel" needs 22 with the ellipsis after it,
  // "…two three kestrel" 19 and "…three kestrel" 15, so the cut falls before "three".
  while (from < open) {
    const qsizetype blank = text.indexOf(QLatin1Char(' '), from);
    from = blank < 0 || blank >= open ? open : blank + 1;
    if (fits(from, ellipsis)) break;
  }
  return kEllipsis + text.mid(from);
}

QString listDate(i18n::Language language, std::int64_t updatedAt, std::int64_t now) {
  // Calendar days in local time are compared, not elapsed hours: a note changed minutes ago but
  // before midnight does not count as today.
  const QDate day = QDateTime::fromMSecsSinceEpoch(updatedAt).date();
  const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
  if (day == today) return QString::fromStdString(i18n::formatTime(language, updatedAt));
  if (day == QDateTime::fromMSecsSinceEpoch(now - 86400000).date()) {
    return language == i18n::Language::Ru ? QStringLiteral("вчера") : QStringLiteral("Yesterday");
  }
  return QString::fromStdString(i18n::formatDate(
      language, updatedAt, {.day = true, .month = i18n::MonthStyle::Short, .year = day.year() != today.year()}));
}

void sortNotes(std::vector<core::NoteSummary>& notes, const SortPref& sort) {
  // The order is decided on small keys; the notes move once, and not at all when the store
  // answered them in this order already (its own order is the default one).
  struct Keyed {
    std::int64_t field;  // createdAt or updatedAt
    std::int64_t updatedAt;
    std::string key;  // collation key of the title; empty for an untitled note
    std::size_t index;
    bool pinned;
  };
  const bool byTitle = sort.field == SortField::Title;
  std::unique_ptr<icu::Collator> collator;
  if (byTitle) {
    UErrorCode status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale("ru"), status));
    // Without a collator the titles are compared by their case-folded text further down.
    if (U_FAILURE(status)) collator.reset();
    if (collator) {
      // Primary strength compares base letters only, so titles that differ just in case or accents
      // tie and the newer update decides.
      collator->setStrength(icu::Collator::PRIMARY);
      collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
  }
  std::vector<Keyed> keyed;
  keyed.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const core::NoteSummary& note = notes[i];
    Keyed entry{sort.field == SortField::Created ? note.createdAt : note.updatedAt,
                note.updatedAt,
                {},
                i,
                note.pinnedAt.has_value()};
    if (byTitle) {
      QString title = QString::fromStdString(note.title).trimmed();
      if (title.isEmpty()) title = firstLineSummary(QString::fromStdString(note.preview));
      if (!title.isEmpty()) {
        if (collator) {
          const icu::UnicodeString unicode(reinterpret_cast<const UChar*>(title.utf16()),
                                           static_cast<int32_t>(title.size()));
          // The first call has no buffer and only reports the length; the second one fills the
          // key.
          const int32_t length = collator->getSortKey(unicode, nullptr, 0);
          entry.key.resize(static_cast<std::size_t>(length));
          collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(entry.key.data()), length);
        } else {
          entry.key = title.toCaseFolded().toStdString();
        }
      }
    }
    keyed.push_back(std::move(entry));
  }
  auto before = [&sort, byTitle](const Keyed& a, const Keyed& b) {
    // Pinned and untitled are decided before `reverse` is applied, so reversing leaves pinned
    // notes on top and untitled ones at the end of their group.
    if (a.pinned != b.pinned) return a.pinned;
    if (byTitle && a.key.empty() != b.key.empty()) return b.key.empty();
    // Times give -1 for the later one, so newest comes first by default. Collation keys are made
    // for byte order, and std::string compares its characters as unsigned bytes.
    int order = byTitle ? a.key.compare(b.key) : (a.field == b.field ? 0 : (a.field > b.field ? -1 : 1));
    if (sort.reverse) order = -order;
    if (order != 0) return order < 0;
    return a.updatedAt > b.updatedAt;
  };
  if (std::is_sorted(keyed.begin(), keyed.end(), before)) return;
  std::stable_sort(keyed.begin(), keyed.end(), before);
  std::vector<core::NoteSummary> sorted;
  sorted.reserve(notes.size());
  // Each index occurs once in `keyed`, so no note is moved from twice.
  for (const Keyed& entry : keyed) sorted.push_back(std::move(notes[entry.index]));
  notes = std::move(sorted);
}

QString trashSubtitle(i18n::Language language, const core::TrashEntry& entry, std::int64_t now) {
  if (entry.type == core::ItemType::Notebook) {
    // The count includes the notebook itself: 3 reads as two more items, 1 as empty.
    if (entry.itemCount > 1) return screenText(language, "trash.nbSub", {{"count", entry.itemCount - 1}});
    return screenText(language, "trash.nbEmptySub");
  }
  const std::int64_t left = entry.expiresAt - now;
  // Ceiling of a division that may be negative.
  const std::int64_t days = left > 0 ? (left + 86399999) / 86400000 : -((-left) / 86400000);
  // Expired entries land here too, with `days` at zero or below, and the sign of `left` picks the
  // text.
  if (days <= 1) return screenText(language, left <= 0 ? "trash.expiresSoon" : "trash.expiresDay");
  return screenText(language, "trash.expiresIn", {{"count", days}});
}

QString quotedTitle(i18n::Language language, const QString& title) {
  return language == i18n::Language::Ru ? QStringLiteral("«") + title + QStringLiteral("»")
                                        : QStringLiteral("“") + title + QStringLiteral("”");
}

}  // namespace kn::ui

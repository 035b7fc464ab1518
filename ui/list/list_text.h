#pragma once
// How notes read in the list: Markdown turned into one-line plain text, row titles,
// previews and search snippets, the date column, the order of rows and the lines of
// trash entries. Pure functions on QString (UTF-16, as the product counts); safe on any
// thread.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/repo/repository.h"
#include "i18n/language.h"
#include "ui/theme/ui_prefs.h"

namespace kn::ui {

// Marks around highlighted parts of search snippets.
inline constexpr QChar kMarkOpen = QChar(0x0001);
inline constexpr QChar kMarkClose = QChar(0x0002);

// Markdown (possibly many lines) as plain text, line by line.
QString plainText(const QString& markdown);
// Removes links to attachments, and an image cut off at the end.
QString dropResourceLinks(const QString& text);
// Runs of white space as one blank, trimmed.
QString collapseSpace(const QString& text);
// The first line with plain text, collapsed; over 80 units it is cut and "…" appended.
QString firstLineSummary(const QString& text);

// The note's title trimmed, else the first line of its preview; may be empty.
QString displayTitle(const QString& title, const QString& preview);
// The preview after the line that gave the title; may be empty.
QString rowPreview(const QString& preview, const QString& shownTitle);
// The snippet as one line of plain text without the title it may begin with; keeps the
// highlight marks.
QString snippetText(const QString& snippet, const QString& shownTitle);

// A marked line cut at its start, whole words at a time, when the end of its first
// highlight would not fit `room` (with an ellipsis after it): the cut shows as a leading
// "…". `advance` measures text without marks.
QString leadToFirstMark(const QString& text, int room, const std::function<int(const QString&)>& advance);

// The date column: the time today, "Yesterday", else the day and month (and year).
QString listDate(i18n::Language language, std::int64_t updatedAt, std::int64_t now);

// Pinned first, then by the preference; the title order is the Russian collation with
// case and accents ignored and digit runs compared as numbers, untitled notes last.
void sortNotes(std::vector<core::NoteSummary>& notes, const SortPref& sort);

// The second line of a trash entry.
QString trashSubtitle(i18n::Language language, const core::TrashEntry& entry, std::int64_t now);

// A notebook's title in the typographic quotes of the language.
QString quotedTitle(i18n::Language language, const QString& title);

}  // namespace kn::ui

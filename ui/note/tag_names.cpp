/*
 * Tag names are cleaned, compared without regard to case, and ranked as suggestions here.
 */
#include "ui/note/tag_names.h"

namespace kn::ui {

// Trimming first lets hashes after leading spaces count: " ##to  do " gives "to do", and "#" alone
// gives an empty name.
QString normaliseTagName(const QString& input) {
  QString name = input.trimmed();
  qsizetype hashes = 0;
  while (hashes < name.size() && name[hashes] == QLatin1Char('#')) ++hashes;
  return name.mid(hashes).simplified();
}

bool hasTagName(const QStringList& names, const QString& name) { return names.contains(name, Qt::CaseInsensitive); }

QStringList tagSuggestions(const QStringList& all, const QStringList& noteNames, const QString& input, int limit) {
  const QString wanted = normaliseTagName(input);
  QStringList starting;
  QStringList containing;
  for (const QString& name : all) {
    if (hasTagName(noteNames, name)) continue;
    if (wanted.isEmpty() || name.startsWith(wanted, Qt::CaseInsensitive)) {
      starting.push_back(name);
    } else if (name.contains(wanted, Qt::CaseInsensitive)) {
      containing.push_back(name);
    }
  }
  // Joined before the cut, so for "wo" a "work" outranks "network" when `limit` is short.
  starting += containing;
  return starting.mid(0, limit);
}

}  // namespace kn::ui

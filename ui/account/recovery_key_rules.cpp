/*
 * Splits a recovery key into groups, draws two of them to ask for and compares what was typed,
 * with both sides trimmed and upper-cased so that case and outer blanks do not decide.
 */
#include "ui/account/recovery_key_rules.h"

#include <sodium.h>

#include <algorithm>

namespace kn::ui {

QStringList recoveryKeyGroups(const QString& key) {
  return key.trimmed().toUpper().split(QLatin1Char('-'), Qt::SkipEmptyParts);
}

std::uint32_t secureUniformBelow(std::uint32_t bound) { return randombytes_uniform(bound); }

std::pair<int, int> drawCheckGroups(int count, const UniformBelow& uniformBelow) {
  const auto n = static_cast<std::uint32_t>(count);
  const auto r = static_cast<int>(uniformBelow(n));
  // With r = 1, a draw of 1 or 2 becomes 2 or 3, while 0 stays.
  auto s = static_cast<int>(uniformBelow(n - 1));
  // Skipping r keeps the second draw uniform over the other n - 1 positions.
  if (s >= r) ++s;
  return {std::min(r, s), std::max(r, s)};
}

bool checkGroupsMatch(const QStringList& groups, std::pair<int, int> asked, const QString& first,
                      const QString& second) {
  const auto matches = [&](int position, const QString& typed) {
    // The range test comes first, so an outside position answers false before groups is indexed.
    return position >= 0 && position < groups.size() && typed.trimmed().toUpper() == groups[position];
  };
  return matches(asked.first, first) && matches(asked.second, second);
}

QString withoutWhiteSpace(const QString& text) {
  QString out;
  for (const QChar c : text)
    if (!c.isSpace()) out += c;
  return out;
}

}  // namespace kn::ui

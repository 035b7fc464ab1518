#pragma once
// The recovery-key check without widgets: the key's groups, the two groups the user is
// asked to type back, and whether the typed groups match.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>

namespace kn::ui {

// The key trimmed, upper-cased and split at "-", empty parts dropped.
QStringList recoveryKeyGroups(const QString& key);

// Answers a uniform whole number below its argument (which is at least 1).
using UniformBelow = std::function<std::uint32_t(std::uint32_t bound)>;
// From the system's cryptographic source, so the asked groups cannot be foreseen.
std::uint32_t secureUniformBelow(std::uint32_t bound);

// Two distinct 0-based group positions below `count` (at least 2), ascending, every pair
// equally likely.
std::pair<int, int> drawCheckGroups(int count, const UniformBelow& uniformBelow = secureUniformBelow);

// Each typed text, trimmed and upper-cased, equals the key's group at its position.
bool checkGroupsMatch(const QStringList& groups, std::pair<int, int> asked, const QString& first,
                      const QString& second);

// What copying (part of) the shown key puts on the clipboard: the text without white space.
QString withoutWhiteSpace(const QString& text);

}  // namespace kn::ui

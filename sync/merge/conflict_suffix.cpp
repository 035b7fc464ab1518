/*
 * Picks a fixed title suffix, falling back to the Russian one.
 */
#include "sync/merge/conflict_suffix.h"

namespace kn::sync {

std::string conflictSuffix(i18n::Language language) {
  return language == i18n::Language::En ? " (conflict)" : " (конфликт)";
}

}  // namespace kn::sync

#pragma once
// Repairing the notebook tree an importer read from another application's export.

#include <string>
#include <vector>

#include "core/repo/import_bundle.h"
#include "i18n/language.h"

namespace kn::core {

// In place: a parent key that names no notebook of the list becomes none; every
// notebook on a parent cycle, from the first one met again on, moves to the top level
// with a warning in `language` naming the notebook (one per cycle).
void fixNotebookParents(std::vector<BundleNotebook>& notebooks, std::vector<std::string>& warnings,
                        i18n::Language language = i18n::Language::En);

}  // namespace kn::core

/*
 * Cleans parent links in two passes: dangling keys are cleared first, then chains of parents are
 * followed to break cycles, with marks that keep a notebook from being walked twice. The second
 * pass relies on the first, since its lookup throws on an unknown key.
 */
#include "core/import/notebook_parents.h"

#include <map>

#include "i18n/texts.h"

namespace kn::core {

void fixNotebookParents(std::vector<BundleNotebook>& notebooks, std::vector<std::string>& warnings,
                        i18n::Language language) {
  std::map<std::string, std::size_t> byKey;
  // With duplicate keys, emplace keeps the first notebook's index.
  for (std::size_t i = 0; i < notebooks.size(); ++i) byKey.emplace(notebooks[i].key, i);
  for (BundleNotebook& notebook : notebooks)
    if (notebook.parentKey && !byKey.contains(*notebook.parentKey)) notebook.parentKey.reset();

  enum class Mark { None, OnPath, Done };
  std::vector<Mark> marks(notebooks.size(), Mark::None);
  for (std::size_t start = 0; start < notebooks.size(); ++start) {
    std::vector<std::size_t> path;
    std::size_t at = start;
    while (marks[at] == Mark::None) {
      marks[at] = Mark::OnPath;
      path.push_back(at);
      const auto& parent = notebooks[at].parentKey;
      if (!parent) break;
      at = byKey.at(*parent);
      if (marks[at] == Mark::OnPath) {
        warnings.push_back(i18n::t(language, "import.notebookCycle", {{"title", notebooks[at].title}}));
        bool inCycle = false;
        // For A→B→C→B the path is A, B, C and `at` is B: B and C lose their parents, while A stays
        // under B.
        for (std::size_t member : path) {
          inCycle = inCycle || member == at;
          if (inCycle) notebooks[member].parentKey.reset();
        }
        break;
      }
    }
    for (std::size_t member : path) marks[member] = Mark::Done;
  }
}

}  // namespace kn::core

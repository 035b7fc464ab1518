/*
 * Copies a note body in one pass, swapping each known key after ":/" for its id.
 */
#include "core/repo/bundle_links.h"

#include <functional>
#include <set>

namespace kn::core {

BundleLinkRewriter::BundleLinkRewriter(const std::map<std::string, std::string>& ids) : ids_(ids) {
  // The set drops repeated lengths and sorts them in descending order, so with keys "n1" and "n12"
  // the link ":/n12" matches "n12" first.
  std::set<std::size_t, std::greater<>> lengths;
  for (const auto& [key, id] : ids) lengths.insert(key.size());
  lengths_.assign(lengths.begin(), lengths.end());
}

std::string BundleLinkRewriter::rewrite(std::string_view body) const {
  if (ids_.empty() || body.find(":/") == std::string_view::npos) return std::string(body);
  std::string out;
  out.reserve(body.size());
  std::size_t pos = 0;
  for (std::size_t link; (link = body.find(":/", pos)) != std::string_view::npos;) {
    const std::size_t keyStart = link + 2;
    out.append(body.substr(pos, keyStart - pos));
    pos = keyStart;
    for (std::size_t length : lengths_) {
      // substr would shorten the candidate at the end of the body, and a match would then move pos
      // past it.
      if (keyStart + length > body.size()) continue;
      auto it = ids_.find(std::string(body.substr(keyStart, length)));
      if (it == ids_.end()) continue;
      out.append(it->second);
      pos = keyStart + length;
      break;
    }
  }
  out.append(body.substr(pos));
  return out;
}

}  // namespace kn::core

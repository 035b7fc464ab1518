#pragma once
// Rewriting the ":/key" links of imported note bodies to ":/id". Pure, safe on any thread.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kn::core {

// One per import: the key lengths are gathered once, not per note body.
class BundleLinkRewriter {
 public:
  // Keeps a reference to `ids`, which must outlive the rewriter.
  explicit BundleLinkRewriter(const std::map<std::string, std::string>& ids);

  // After every ":/", the longest key of the ids that follows is replaced by its id; a
  // ":/" that no key follows stays as it is. An empty map or a body without ":/" comes
  // back unchanged.
  std::string rewrite(std::string_view body) const;

 private:
  const std::map<std::string, std::string>& ids_;
  std::vector<std::size_t> lengths_;  // distinct key lengths, longest first
};

}  // namespace kn::core

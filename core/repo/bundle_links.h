#pragma once
// Rewriting the ":/key" links of imported note bodies to ":/id". Pure, safe on any thread.

#include <map>
#include <string>
#include <string_view>

namespace kn::core {

// After every ":/", the longest key of `ids` that follows is replaced by its id; a ":/"
// that no key follows stays as it is. An empty map or a body without ":/" comes back
// unchanged.
std::string rewriteBundleLinks(std::string_view body, const std::map<std::string, std::string>& ids);

}  // namespace kn::core

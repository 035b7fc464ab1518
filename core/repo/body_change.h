#pragma once
// Whether replacing a note body is a change large enough to keep the old body as a
// revision at once, whatever the time since the last one. Pure, safe on any thread.

#include <string_view>

namespace kn::core {

inline constexpr std::size_t kLargeChangeUnits = 500;
inline constexpr std::size_t kSmallestLargeChangeUnits = 10;

// False when `before` is blank; true when `after` is blank; otherwise measures, in UTF-16
// code units, the part c of `before` that the change replaced or removed (its length
// without the common prefix and the common suffix) and answers c >= 500, or c >= 10 with
// c at least half of `before`.
bool isLargeBodyChange(std::string_view before, std::string_view after);

}  // namespace kn::core

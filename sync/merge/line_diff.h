#pragma once
// Two-way difference of line sequences. Where the hunks fall among equally long common
// subsequences decides how three-way merges come out on every device, so the tie-breaks
// are fixed (Hunt–Szymanski threshold method, matches taken in ascending order of the new
// sequence's positions). Pure, safe on any thread.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace kn::sync {

// A run of old lines [oldStart, oldStart + oldLength) replaced by the new lines
// [newStart, newStart + newLength); either length may be 0, not both.
struct DiffHunk {
  std::size_t oldStart = 0;
  std::size_t oldLength = 0;
  std::size_t newStart = 0;
  std::size_t newLength = 0;

  bool operator==(const DiffHunk&) const = default;
};

// The hunks that turn `oldLines` into `newLines`, in ascending order. Runs in about
// O((n + matches) log n) even on bodies made of many equal lines.
std::vector<DiffHunk> diffLines(std::span<const std::string_view> oldLines, std::span<const std::string_view> newLines);

}  // namespace kn::sync

/*
 * Merges two edited texts line by line against their common base. mergeText settles the cases
 * where at most one side has an edit of its own, then mergeLines puts the hunks of both diffs in
 * base order, groups those that touch into regions and copies the base lines between them. A
 * region where the sides hold different lines stops the merge, and mergeText returns the local
 * text marked as a conflict.
 */
#include "sync/merge/text_merge.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sync/merge/line_diff.h"

namespace kn::sync {
namespace {

using Lines = std::vector<std::string_view>;

// "a\n" gives "a" and "", and an empty text gives one empty line, so joining the lines with line
// feeds restores the text exactly. The views point into `text`, which must outlive them.
Lines splitLines(std::string_view text) {
  Lines lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

enum class Side { A, Z };

struct SideHunk {
  std::size_t oStart;
  std::size_t oEnd;
  Side side;
  std::size_t start;
  std::size_t end;
};

void addHunks(std::vector<SideHunk>& into, const Lines& o, const Lines& side, Side tag) {
  for (const DiffHunk& h : diffLines(o, side)) {
    into.push_back({h.oldStart, h.oldStart + h.oldLength, tag, h.newStart, h.newStart + h.newLength});
  }
}

// The lines one side holds for a conflict region: the span of its hunks, widened by the
// part of the region that only the other side's hunks cover.
struct Span {
  std::size_t start;
  std::size_t end;
};

Span sideSpan(const std::vector<SideHunk>& region, Side side, std::size_t regionStart, std::size_t regionEnd) {
  std::size_t minStart = SIZE_MAX, maxEnd = 0, minOStart = SIZE_MAX, maxOEnd = 0;
  for (const SideHunk& h : region) {
    if (h.side != side) continue;
    minStart = std::min(minStart, h.start);
    maxEnd = std::max(maxEnd, h.end);
    minOStart = std::min(minOStart, h.oStart);
    maxOEnd = std::max(maxOEnd, h.oEnd);
  }
  // The region must hold a hunk of `side`. Example: base a b c d, local B for b, remote C for c,
  // region 1 to 3. Local's span 1 to 2 grows to 3 (B, c). Remote's start is 2 + (1 - 2) = 1; the
  // unsigned difference wraps and the sum wraps back.
  return {minStart + (regionStart - minOStart), maxEnd + (regionEnd - maxOEnd)};
}

bool sameLines(const Lines& a, Span sa, const Lines& z, Span sz) {
  return sa.end - sa.start == sz.end - sz.start &&
         std::equal(a.begin() + static_cast<std::ptrdiff_t>(sa.start), a.begin() + static_cast<std::ptrdiff_t>(sa.end),
                    z.begin() + static_cast<std::ptrdiff_t>(sz.start));
}

void append(Lines& out, const Lines& from, std::size_t start, std::size_t end) {
  out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(start),
             from.begin() + static_cast<std::ptrdiff_t>(end));
}

// False when some region is a true conflict; else `out` holds the merged lines.
bool mergeLines(const Lines& a, const Lines& o, const Lines& z, Lines& out) {
  std::vector<SideHunk> hunks;
  addHunks(hunks, o, a, Side::A);
  addHunks(hunks, o, z, Side::Z);
  std::stable_sort(hunks.begin(), hunks.end(),
                   [](const SideHunk& x, const SideHunk& y) { return x.oStart < y.oStart; });

  std::size_t copied = 0;  // lines of o up to here are in `out`
  for (std::size_t next = 0; next < hunks.size();) {
    const std::size_t regionStart = hunks[next].oStart;
    std::size_t regionEnd = hunks[next].oEnd;
    std::vector<SideHunk> region{hunks[next++]};
    // `<=` also joins hunks that only touch, and two insertions at one place, whose base ranges
    // are empty.
    while (next < hunks.size() && hunks[next].oStart <= regionEnd) {
      regionEnd = std::max(regionEnd, hunks[next].oEnd);
      region.push_back(hunks[next++]);
    }
    append(out, o, copied, regionStart);
    // Skips the region's base lines, which the chosen side's lines replace.
    copied = regionEnd;
    if (region.size() == 1) {
      const SideHunk& h = region.front();
      append(out, h.side == Side::A ? a : z, h.start, h.end);
      continue;
    }
    const Span spanA = sideSpan(region, Side::A, regionStart, regionEnd);
    const Span spanZ = sideSpan(region, Side::Z, regionStart, regionEnd);
    if (!sameLines(a, spanA, z, spanZ)) return false;
    append(out, a, spanA.start, spanA.end);
  }
  append(out, o, copied, o.size());
  return true;
}

}  // namespace

TextMerge mergeText(std::string_view base, std::string_view local, std::string_view remote) {
  if (local == remote || base == remote) return {std::string(local), false};
  if (base == local) return {std::string(remote), false};
  Lines merged;
  if (!mergeLines(splitLines(local), splitLines(base), splitLines(remote), merged)) {
    return {std::string(local), true};
  }
  std::string body;
  for (std::size_t k = 0; k < merged.size(); ++k) {
    if (k > 0) body += '\n';
    body += merged[k];
  }
  return {std::move(body), false};
}

}  // namespace kn::sync

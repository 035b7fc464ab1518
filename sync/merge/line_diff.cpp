#include "sync/merge/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

namespace kn::sync {
namespace {

// One match of the common subsequence, chained to the match before it.
struct Candidate {
  std::ptrdiff_t i;
  std::ptrdiff_t j;
  std::ptrdiff_t previous;  // index into the candidate arena, -1 for none
  std::uint32_t refs;       // thresholds and later candidates that hold it
};

// Over the positions of one frequent line value: finds the first position at or after an
// index that no threshold candidate holds yet, without scanning the marked ones.
class UnmarkedPositions {
 public:
  explicit UnmarkedPositions(std::size_t count) : count_(count) {
    while (leaves_ < count) leaves_ *= 2;
    tree_.assign(2 * leaves_, 0);
    for (std::size_t k = 0; k < count; ++k) tree_[leaves_ + k] = 1;
    for (std::size_t node = leaves_ - 1; node >= 1; --node) tree_[node] = tree_[2 * node] + tree_[2 * node + 1];
  }

  void set(std::size_t index, bool unmarked) {
    std::size_t node = leaves_ + index;
    tree_[node] = unmarked ? 1 : 0;
    for (node /= 2; node >= 1; node /= 2) tree_[node] = tree_[2 * node] + tree_[2 * node + 1];
  }

  // `count` when there is none.
  std::size_t firstAtOrAfter(std::size_t index) const {
    if (index >= count_) return count_;
    std::size_t node = leaves_ + index;
    if (tree_[node] > 0) return index;
    for (;;) {
      if (node == 1) return count_;
      if (node % 2 == 0 && tree_[node + 1] > 0) {
        ++node;
        break;
      }
      node /= 2;
    }
    while (node < leaves_) node = tree_[2 * node] > 0 ? 2 * node : 2 * node + 1;
    return node - leaves_;
  }

 private:
  std::size_t count_;
  std::size_t leaves_ = 1;
  std::vector<std::uint32_t> tree_;
};

constexpr std::size_t kTreeThreshold = 16;

class CommonSubsequence {
 public:
  CommonSubsequence(std::span<const std::string_view> x, std::span<const std::string_view> y) : x_(x), y_(y) {}

  // The index of the last candidate of the longest common subsequence's chain.
  std::ptrdiff_t run() {
    std::size_t prefix = 0;
    while (prefix < x_.size() && prefix < y_.size() && x_[prefix] == y_[prefix]) ++prefix;
    prefix_ = static_cast<std::ptrdiff_t>(prefix);
    std::ptrdiff_t last = add(-1, -1, -1);
    for (std::size_t k = 0; k < prefix; ++k) {
      const auto at = static_cast<std::ptrdiff_t>(k);
      last = add(at, at, last);
    }
    thresholds_.push_back(last);
    ++arena_[static_cast<std::size_t>(last)].refs;
    indexPositions(prefix);
    for (std::size_t i = prefix; i < x_.size(); ++i) {
      const auto found = classOf_.find(x_[i]);
      if (found != classOf_.end()) runRow(static_cast<std::ptrdiff_t>(i), found->second);
    }
    return thresholds_.back();
  }

  const Candidate& candidate(std::ptrdiff_t index) const { return arena_[static_cast<std::size_t>(index)]; }

 private:
  // Positions of each line value in y, ascending; the common prefix is matched already.
  void indexPositions(std::size_t prefix) {
    classOfPosition_.assign(y_.size(), 0);
    indexInClass_.assign(y_.size(), 0);
    marked_.assign(y_.size(), 0);
    for (std::size_t j = prefix; j < y_.size(); ++j) {
      const auto [it, inserted] = classOf_.try_emplace(y_[j], positions_.size());
      if (inserted) positions_.emplace_back();
      classOfPosition_[j] = it->second;
      indexInClass_[j] = positions_[it->second].size();
      positions_[it->second].push_back(static_cast<std::ptrdiff_t>(j));
    }
    trees_.resize(positions_.size());
    for (std::size_t c = 0; c < positions_.size(); ++c) {
      if (positions_[c].size() > kTreeThreshold) trees_[c] = std::make_unique<UnmarkedPositions>(positions_[c].size());
    }
  }

  void runRow(std::ptrdiff_t i, std::size_t cls) {
    const std::vector<std::ptrdiff_t>& js = positions_[cls];
    std::size_t r = 0;
    std::ptrdiff_t pending = thresholds_[0];
    std::size_t at = 0;
    for (;;) {
      // A j at or below K[r].j lies in a bracket before r; a j that some threshold
      // already holds has no bracket at all: both are skipped.
      const std::ptrdiff_t floor = candidate(thresholds_[r]).j;
      at = static_cast<std::size_t>(std::upper_bound(js.begin() + static_cast<std::ptrdiff_t>(at), js.end(), floor) -
                                    js.begin());
      at = firstUnmarked(cls, at);
      if (at == js.size()) break;
      const std::ptrdiff_t j = js[at];
      const auto above =
          std::lower_bound(thresholds_.begin() + static_cast<std::ptrdiff_t>(r), thresholds_.end(), j,
                           [&](std::ptrdiff_t c, std::ptrdiff_t value) { return candidate(c).j < value; });
      const auto s = static_cast<std::size_t>(above - thresholds_.begin()) - 1;
      const std::ptrdiff_t created = add(i, j, thresholds_[s]);
      setThreshold(r, pending);
      r = s + 1;
      pending = created;
      if (r == thresholds_.size()) break;
      ++at;
    }
    setThreshold(r, pending);
  }

  std::size_t firstUnmarked(std::size_t cls, std::size_t at) const {
    const std::vector<std::ptrdiff_t>& js = positions_[cls];
    if (trees_[cls]) return trees_[cls]->firstAtOrAfter(at);
    while (at < js.size() && marked_[static_cast<std::size_t>(js[at])]) ++at;
    return at;
  }

  void setThreshold(std::size_t r, std::ptrdiff_t c) {
    if (r < thresholds_.size() && thresholds_[r] == c) return;
    ++arena_[static_cast<std::size_t>(c)].refs;
    mark(candidate(c).j, true);
    if (r == thresholds_.size()) {
      thresholds_.push_back(c);
      return;
    }
    mark(candidate(thresholds_[r]).j, false);
    drop(std::exchange(thresholds_[r], c));
  }

  // Candidates no chain can reach any more are recycled, so memory follows the live
  // chains rather than every match ever tried.
  std::ptrdiff_t add(std::ptrdiff_t i, std::ptrdiff_t j, std::ptrdiff_t previous) {
    if (previous != -1) ++arena_[static_cast<std::size_t>(previous)].refs;
    const Candidate made{i, j, previous, 0};
    if (free_.empty()) {
      arena_.push_back(made);
      return static_cast<std::ptrdiff_t>(arena_.size()) - 1;
    }
    const std::ptrdiff_t slot = free_.back();
    free_.pop_back();
    arena_[static_cast<std::size_t>(slot)] = made;
    return slot;
  }

  void drop(std::ptrdiff_t index) {
    while (index != -1 && --arena_[static_cast<std::size_t>(index)].refs == 0) {
      free_.push_back(index);
      index = arena_[static_cast<std::size_t>(index)].previous;
    }
  }

  void mark(std::ptrdiff_t j, bool value) {
    // Positions of the common prefix are never indexed and never searched.
    if (j < prefix_) return;
    const auto pos = static_cast<std::size_t>(j);
    marked_[pos] = value ? 1 : 0;
    const std::size_t cls = classOfPosition_[pos];
    if (trees_[cls]) trees_[cls]->set(indexInClass_[pos], !value);
  }

  std::span<const std::string_view> x_;
  std::span<const std::string_view> y_;
  std::ptrdiff_t prefix_ = 0;
  std::vector<Candidate> arena_;
  std::vector<std::ptrdiff_t> free_;        // recycled arena slots
  std::vector<std::ptrdiff_t> thresholds_;  // K: arena indices ordered by strictly increasing j
  std::unordered_map<std::string_view, std::size_t> classOf_;
  std::vector<std::vector<std::ptrdiff_t>> positions_;
  std::vector<std::unique_ptr<UnmarkedPositions>> trees_;
  std::vector<std::size_t> classOfPosition_;
  std::vector<std::size_t> indexInClass_;
  std::vector<char> marked_;
};

}  // namespace

std::vector<DiffHunk> diffLines(std::span<const std::string_view> oldLines,
                                std::span<const std::string_view> newLines) {
  CommonSubsequence lcs(oldLines, newLines);
  std::vector<DiffHunk> hunks;
  auto tailOld = static_cast<std::ptrdiff_t>(oldLines.size());
  auto tailNew = static_cast<std::ptrdiff_t>(newLines.size());
  for (std::ptrdiff_t at = lcs.run(); at != -1; at = lcs.candidate(at).previous) {
    const Candidate& match = lcs.candidate(at);
    const std::ptrdiff_t oldLength = tailOld - match.i - 1;
    const std::ptrdiff_t newLength = tailNew - match.j - 1;
    tailOld = match.i;
    tailNew = match.j;
    if (oldLength > 0 || newLength > 0) {
      hunks.push_back({static_cast<std::size_t>(tailOld + 1), static_cast<std::size_t>(oldLength),
                       static_cast<std::size_t>(tailNew + 1), static_cast<std::size_t>(newLength)});
    }
  }
  std::reverse(hunks.begin(), hunks.end());
  return hunks;
}

}  // namespace kn::sync

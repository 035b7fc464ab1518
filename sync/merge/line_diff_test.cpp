/*
 * Checks diffLines in three ways: against hand-written hunks, against a slow reference on random
 * input, and on one long list of nearly equal lines. referenceDiff pins down the exact hunks,
 * tie-breaks included. applyHunks and lcsLength test the result independently of that method: the
 * hunks must rebuild the new lines and leave as many old lines untouched as the longest common
 * subsequence has.
 */
#include "sync/merge/line_diff.h"
#include "testing/row_name.h"

#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace kn::sync {
namespace {

using Lines = std::vector<std::string_view>;

// The threshold method step by step, with linear searches: the results the fast version
// must reproduce exactly, tie-breaks included.
std::vector<DiffHunk> referenceDiff(const Lines& x, const Lines& y) {
  struct Candidate {
    long i, j, previous;
  };
  // The sentinel at (-1, -1) sits before both sequences and ends every chain. k[n] holds the last
  // match of a common subsequence of length n, the one with the smallest j found so far.
  std::vector<Candidate> arena{{-1, -1, -1}};
  std::vector<long> k{0};
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::vector<long> js;
    for (std::size_t j = 0; j < y.size(); ++j) {
      if (y[j] == x[i]) js.push_back(static_cast<long>(j));
    }
    if (js.empty()) continue;
    std::size_t r = 0;
    long c = k[0];
    for (long j : js) {
      std::size_t s = r;
      // Looks for the s whose threshold lies below j while the next lies above it. A j that a
      // threshold already holds, or one at or below k[r], fits no s, and the search runs to
      // k.size().
      for (; s < k.size(); ++s) {
        if (arena[k[s]].j < j && (s + 1 == k.size() || arena[k[s + 1]].j > j)) break;
      }
      if (s == k.size()) continue;
      arena.push_back({static_cast<long>(i), j, k[s]});
      if (r == k.size()) {
        k.push_back(c);
      } else {
        // The write of c is delayed until the next match has been found from the old thresholds.
        // Otherwise one old line could be matched twice in a chain: for x = {a}, y = {a, a}, the
        // match at j = 1 would extend the one at j = 0.
        k[r] = c;
      }
      r = s + 1;
      c = static_cast<long>(arena.size()) - 1;
      if (r == k.size()) break;
    }
    if (r == k.size()) {
      k.push_back(c);
    } else {
      k[r] = c;
    }
  }
  std::vector<DiffHunk> hunks;
  long tailX = static_cast<long>(x.size()), tailY = static_cast<long>(y.size());
  // Walks back from the longest chain, so hunks come out last first. For "a b" against "b a" the
  // kept match is (1, 0): it yields {2, 0, 1, 1}, then the sentinel yields {0, 1, 0, 0} with lenX
  // = 1 - (-1) - 1 = 1.
  for (long at = k.back(); at != -1; at = arena[at].previous) {
    const long lenX = tailX - arena[at].i - 1, lenY = tailY - arena[at].j - 1;
    tailX = arena[at].i;
    tailY = arena[at].j;
    if (lenX > 0 || lenY > 0) {
      hunks.push_back({static_cast<std::size_t>(tailX + 1), static_cast<std::size_t>(lenX),
                       static_cast<std::size_t>(tailY + 1), static_cast<std::size_t>(lenY)});
    }
  }
  std::reverse(hunks.begin(), hunks.end());
  return hunks;
}

// t[i][j] is the length for the suffixes starting at i and j. The extra row and column of zeros
// stand for empty suffixes, and filling from the end has each cell's neighbours ready.
std::size_t lcsLength(const Lines& x, const Lines& y) {
  std::vector<std::vector<std::size_t>> t(x.size() + 1, std::vector<std::size_t>(y.size() + 1, 0));
  for (std::size_t i = x.size(); i-- > 0;) {
    for (std::size_t j = y.size(); j-- > 0;) {
      t[i][j] = x[i] == y[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    }
  }
  return t[0][0];
}

// Applies the hunks to x; also counts the lines they leave untouched.
Lines applyHunks(const Lines& x, const Lines& y, const std::vector<DiffHunk>& hunks, std::size_t& kept) {
  Lines out;
  std::size_t at = 0;
  kept = 0;
  for (const DiffHunk& h : hunks) {
    // The lines between the previous hunk's end and this one are kept, which requires hunks in
    // ascending order without overlap.
    kept += h.oldStart - at;
    out.insert(out.end(), x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(h.oldStart));
    out.insert(out.end(), y.begin() + static_cast<long>(h.newStart),
               y.begin() + static_cast<long>(h.newStart + h.newLength));
    at = h.oldStart + h.oldLength;
  }
  kept += x.size() - at;
  out.insert(out.end(), x.begin() + static_cast<long>(at), x.end());
  return out;
}

// The views point into `texts`, which must outlive the result.
Lines linesOf(const std::vector<std::string>& texts) { return Lines(texts.begin(), texts.end()); }

struct DiffRow {
  const char* name;
  std::vector<std::string> x;
  std::vector<std::string> y;
  std::vector<DiffHunk> hunks;
};

class DiffRows : public ::testing::TestWithParam<DiffRow> {};

TEST_P(DiffRows, HunksFallWhereTheTieBreaksPutThem) {
  const DiffRow& row = GetParam();
  EXPECT_EQ(diffLines(linesOf(row.x), linesOf(row.y)), row.hunks);
}

INSTANTIATE_TEST_SUITE_P(
    LineDiff, DiffRows,
    ::testing::Values(DiffRow{"equal", {"a", "b"}, {"a", "b"}, {}}, DiffRow{"bothEmpty", {}, {}, {}},
                      DiffRow{"insertIntoEmpty", {}, {"a"}, {{0, 0, 0, 1}}},
                      DiffRow{"deleteAll", {"a", "b"}, {}, {{0, 2, 0, 0}}},
                      DiffRow{"replaceMiddle", {"a", "b", "c"}, {"a", "x", "c"}, {{1, 1, 1, 1}}},
                      DiffRow{"appendAfterPrefix", {"a", "b"}, {"a", "b", "c"}, {{2, 0, 2, 1}}},
                      // Of "a b" / "b a" either line could match; the later row's match takes
                      // over the threshold, so "b" is kept and "a" moves.
                      DiffRow{"swap", {"a", "b"}, {"b", "a"}, {{0, 1, 0, 0}, {2, 0, 1, 1}}},
                      // The old blank line matches the first new one, so the insertion lands
                      // after it.
                      DiffRow{"duplicateBlank", {"a", "", "b"}, {"a", "", "", "b"}, {{2, 0, 2, 1}}}),
    kn::testing::RowName());

// Random line sequences over tiny alphabets: many equal lines, values frequent enough to
// use the position trees, shared prefixes.
TEST(LineDiff, MatchesTheStepByStepMethodOnRepetitiveInput) {
  // The fixed seed makes each round repeatable, so the round number in a failure message
  // identifies the input.
  std::mt19937 rng(20260101);
  for (int round = 0; round < 400; ++round) {
    const int alphabet = 1 + round % 5;
    // Early rounds stay under 12 lines and include empty sequences; later ones reach 89, enough
    // for a value to occur more than 16 times and get a position tree.
    const std::size_t lengthX = rng() % (round < 200 ? 12 : 90);
    const std::size_t lengthY = rng() % (round < 200 ? 12 : 90);
    std::vector<std::string> x, y;
    for (std::size_t k = 0; k < lengthX; ++k) x.push_back(std::string(1, static_cast<char>('a' + rng() % alphabet)));
    // Every third round copies up to four leading lines, to exercise the common-prefix shortcut.
    const std::size_t shared = round % 3 == 0 ? std::min<std::size_t>(lengthX, 4) : 0;
    for (std::size_t k = 0; k < shared && k < lengthY; ++k) y.push_back(x[k]);
    while (y.size() < lengthY) y.push_back(std::string(1, static_cast<char>('a' + rng() % alphabet)));

    const Lines lx = linesOf(x), ly = linesOf(y);
    const std::vector<DiffHunk> hunks = diffLines(lx, ly);
    ASSERT_EQ(hunks, referenceDiff(lx, ly)) << "round " << round;
    std::size_t kept = 0;
    ASSERT_EQ(applyHunks(lx, ly, hunks, kept), ly) << "round " << round;
    ASSERT_EQ(kept, lcsLength(lx, ly)) << "round " << round;
  }
}

TEST(LineDiff, LongListOfEqualLinesStaysCorrect) {
  std::vector<std::string> x, y;
  for (int k = 0; k < 3000; ++k) x.push_back(k % 7 == 0 ? "" : "- item");
  y = x;
  // Inserting first keeps the erase at index 10 from shifting the insertion point; the erased line
  // is an ordinary "- item".
  y.insert(y.begin() + 1500, "- new item");
  y.erase(y.begin() + 10);
  const Lines lx = linesOf(x), ly = linesOf(y);
  const std::vector<DiffHunk> hunks = diffLines(lx, ly);
  std::size_t kept = 0;
  EXPECT_EQ(applyHunks(lx, ly, hunks, kept), ly);
  // The inserted line does not occur in x, so at most 2999 of y's 3000 lines can match, and the
  // one erased line is the only loss.
  EXPECT_EQ(kept, x.size() - 1);
}

}  // namespace
}  // namespace kn::sync

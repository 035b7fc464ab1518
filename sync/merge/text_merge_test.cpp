#include "sync/merge/text_merge.h"
#include "testing/row_name.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace kn::sync {
namespace {

// "line 1" to "line 20", with the given lines replaced.
std::string twentyLines(const std::map<int, std::string>& replaced = {}) {
  std::string text;
  for (int k = 1; k <= 20; ++k) {
    const auto found = replaced.find(k);
    text += (k > 1 ? "\n" : "") + (found != replaced.end() ? found->second : "line " + std::to_string(k));
  }
  return text;
}

struct TextRow {
  const char* name;
  std::string base, local, remote;
  std::string body;
  bool conflict;
};

class TextRows : public ::testing::TestWithParam<TextRow> {};

TEST_P(TextRows, Merges) {
  const TextRow& row = GetParam();
  const TextMerge merged = mergeText(row.base, row.local, row.remote);
  EXPECT_EQ(merged.body, row.body);
  EXPECT_EQ(merged.conflict, row.conflict);
}

INSTANTIATE_TEST_SUITE_P(
    TextMerge, TextRows,
    ::testing::Values(TextRow{"sameEditOnBothSides", "a", "b", "b", "b", false},
                      TextRow{"onlyLocalChanged", "a\nb", "a\nB", "a\nb", "a\nB", false},
                      TextRow{"onlyRemoteChanged", "a\nb", "a\nb", "a\nB", "a\nB", false},
                      TextRow{"farApartEdits", twentyLines(), twentyLines({{1, "LOCAL"}}),
                              twentyLines({{10, "REMOTE"}}), twentyLines({{1, "LOCAL"}, {10, "REMOTE"}}), false},
                      TextRow{"deleteHereEditThere", "a\nb\nc\nd\ne", "a\nc\nd\ne", "a\nb\nc\nd\nE", "a\nc\nd\nE",
                              false},
                      TextRow{"differentInsertsAtOnePlace", "a\nb", "a\nlocal\nb", "a\nremote\nb", "a\nlocal\nb", true},
                      // One shared edit plus an edit of local's own: the shared region is a false conflict.
                      TextRow{"identicalEditOfSameLines", "a\nb\nc\nd\ne", "a\nB\nc\nd\ne\nx", "a\nB\nc\nd\ne",
                              "a\nB\nc\nd\ne\nx", false},
                      // Hunks that touch (line 2 against line 3) form one region and conflict.
                      TextRow{"adjacentLineEdits", "a\nb\nc\nd", "a\nB\nc\nd", "a\nb\nC\nd", "a\nB\nc\nd", true},
                      TextRow{"editAgainstDeletionOfSameLine", "a\nb\nc", "a\nB\nc", "a\nc", "a\nB\nc", true},
                      // An empty base is one empty line, so two bodies without one always conflict.
                      TextRow{"noBaseDifferentBodies", "", "mine", "theirs", "mine", true},
                      TextRow{"noBaseOneSideEmpty", "", "", "theirs", "theirs", false},
                      TextRow{"carriageReturnsStayInTheirLines", "a\r\nb\r\nc\r\nd", "A\r\nb\r\nc\r\nd",
                              "a\r\nb\r\nc\r\nD", "A\r\nb\r\nc\r\nD", false},
                      TextRow{"trailingLineFeedKept", "a\nb\nc\n", "A\nb\nc\n", "a\nb\nc\nd\n", "A\nb\nc\nd\n", false},
                      TextRow{"bothAppendDifferentLines", "a\nb\nc", "a\nb\nc\nx", "a\nb\nc\ny", "a\nb\nc\nx", true}),
    kn::testing::RowName());

// Long, repetitive lists are where a slow subsequence search would show; the edits at both
// ends must still combine.
TEST(TextMerge, LongRepetitiveBodiesMergeCleanly) {
  std::string base;
  for (int k = 0; k < 20000; ++k) base += k % 3 == 0 ? "\n" : "- [ ] same item\n";
  const std::string local = "# Local title\n" + base;
  const std::string remote = base + "remote tail";
  const TextMerge merged = mergeText(base, local, remote);
  EXPECT_FALSE(merged.conflict);
  EXPECT_EQ(merged.body, "# Local title\n" + base + "remote tail");
}

}  // namespace
}  // namespace kn::sync

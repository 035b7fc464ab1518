/*
 * Checks the header splitter, and with it the scanning functions that the Markdown reader applies
 * to a note's body. The header cases are rows of one parameterised test, each with an input and
 * the title, tags and body that must come out. The other tests cover dates, inline tags, code
 * masking and the time taken on a very long line.
 */
#include "core/import/markdown_front_matter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/import/markdown_scan.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// An empty title or tag list means that none may be found, so a value read by mistake fails the
// row too.
struct FrontCase {
  const char* name;
  const char* text;
  std::optional<std::string> title;
  std::vector<std::string> tags;
  const char* body;
};

class FrontMatterRows : public ::testing::TestWithParam<FrontCase> {};

TEST_P(FrontMatterRows, Reads) {
  const FrontCase& c = GetParam();
  const SplitNote split = splitFrontMatter(c.text);
  EXPECT_EQ(split.meta.title, c.title);
  EXPECT_THAT(split.meta.tags, ElementsAreArray(c.tags));
  EXPECT_EQ(split.body, c.body);
}

// Rows without a valid header expect their whole input back as the body. In "OtherListsConsumed"
// the item "tags: no" belongs to aliases and must give no tag.
INSTANTIATE_TEST_SUITE_P(
    Rows, FrontMatterRows,
    ::testing::Values(
        FrontCase{"FlowListWithQuotes", "---\ntags: [Work, \"#Home/\"]\n---\nBody", {}, {"Work", "Home"}, "Body"},
        FrontCase{"SpaceList", "---\ntags: a b\n---\n\n\nBody", {}, {"a", "b"}, "Body"},
        FrontCase{"CommaList", "---\ntag: one, 'two'\n---\n", {}, {"one", "two"}, ""},
        FrontCase{"BlockList",
                  "---\ntitle: \"Q\\u00e9 \\\"x\\\"\"\ntags:\n  - \"x y\"\n  - '#z'\nother: 1\n---\nB",
                  "Qé \"x\"",
                  {"x y", "z"},
                  "B"},
        FrontCase{"OtherListsConsumed", "---\naliases:\n - tags: no\ntitle: It's # comment\n---\nB", "It's", {}, "B"},
        FrontCase{"SingleQuotesUndoubled", "---\ntitle: 'It''s'\n---\nB", "It's", {}, "B"},
        FrontCase{"DotsCloseAndCrLf", "---\r\ntitle: T\r\n...\r\nBody", "T", {}, "Body"},
        FrontCase{"NoKeyNoHeader", "---\njust text\n---\nBody", {}, {}, "---\njust text\n---\nBody"},
        FrontCase{"UnclosedNoHeader", "---\ntitle: T\nBody", {}, {}, "---\ntitle: T\nBody"},
        FrontCase{"NotAtStart", "\n---\ntitle: T\n---\n", {}, {}, "\n---\ntitle: T\n---\n"},
        FrontCase{"EmptyTitleIgnored", "---\ntitle: \"\"\n---\n", {}, {}, ""}),
    kn::testing::RowName());

// Results are milliseconds since 1970. The written time counts as UTC and the ten digits as
// seconds, so 1700000000 becomes 1700000000000.
TEST(FrontMatter, Dates) {
  const SplitNote split = splitFrontMatter("---\ncreated: 2024-03-01 09:30\nupdated: \"1700000000\"\n---\n");
  EXPECT_EQ(split.meta.created, 1709285400000);
  EXPECT_EQ(split.meta.updated, 1700000000000);
  EXPECT_EQ(splitFrontMatter("---\ncreated: someday\n---\n").meta.created, std::nullopt);
}

TEST(InlineTags, OnlyNamedTagsOutsideCodeLinksAndUrls) {
  const std::string body =
      "Costs #2024 for #ProjectX, (#paren) #2024/12 #project/alpha/ x#no\n"
      "`#code` [l](http://x#frag) [[Page#head]] <a href=\"#html\"> https://e.com/#url\n"
      "```\n#fenced\n```\n# Heading #last!";
  // Digits alone, as in #2024 and #2024/12, make no tag, nor does a "#" inside a word;
  // "project/alpha/" loses its last slash.
  EXPECT_THAT(inlineTags(maskCode(body)), ElementsAre("ProjectX", "paren", "project/alpha", "last"));
}

TEST(MaskCode, KeepsLengthAndLineBreaks) {
  const std::string text = "a `b` c\n~~~~\nx\n~~~\n~~~~\nafter `open";
  const std::string masked = maskCode(text);
  // The length must hold because the reader uses offsets in the masked text to cut the original.
  // Three tildes do not close a fence of four, and a backtick without a partner stays.
  EXPECT_EQ(masked, "a     c\n    \n \n   \n    \nafter `open");
}

TEST(FindLinks, HostileLinesStayLinear) {
  // Quadratic scanning would take minutes here; this returns at once.
  std::string line;
  // Each round opens a wiki link and a link target that nothing closes, which tempts a scanner to
  // search to the end of the 1.6 million characters every time.
  for (int i = 0; i < 200000; ++i) line += "[[a[](b\"";
  EXPECT_TRUE(findLinks(line).empty());
}

}  // namespace
}  // namespace kn::core

/*
 * Checks the folding on its own, then the whole path from typed text to expression through a table
 * of rows run by one parameterised test. The rows compare exact strings, so a change in quoting,
 * joining or term order fails them even if the search would find the same.
 */
#include "core/store/search_query.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

namespace kn::core {
namespace {

// The size check matters beyond this function: restoreSnippetLetters uses offsets found in the
// folded body to read the original one.
TEST(FoldSearchText, FoldsYoInBothCasesAndKeepsLength) {
  const std::string text = "Ёлка, ёж и Еда — ЁЖ";
  const std::string folded = foldSearchText(text);
  EXPECT_EQ(folded, "Елка, еж и Еда — ЕЖ");
  EXPECT_EQ(folded.size(), text.size());
}

struct QueryCase {
  const char* name;
  const char* query;
  const char* expression;
};

class BuildSearchQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(BuildSearchQuery, Builds) { EXPECT_EQ(buildSearchQuery(GetParam().query), GetParam().expression); }

// A new separator needs a row here. The dot shows both sides of the rule: "a.b" stays one term,
// while a lone "." has no letter or digit and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildSearchQuery,
    ::testing::Values(QueryCase{"hyphen_splits_and_requires_both", "co-op", "\"co\"* AND \"op\"*"},
                      QueryCase{"yo_folded", "ёлка", "\"елка\"*"},
                      QueryCase{"capital_yo_folded", "ЁЖ 42", "\"ЕЖ\"* AND \"42\"*"},
                      QueryCase{"runs_of_white_space", "  hello \t\n world ", "\"hello\"* AND \"world\"*"},
                      QueryCase{"unicode_spaces", "a\u00A0b\u3000c", "\"a\"* AND \"b\"* AND \"c\"*"},
                      QueryCase{"quote_star_colon_only", "\"*:", ""}, QueryCase{"operators_only", "--- +++ ^ ( )", ""},
                      QueryCase{"punctuation_without_letters", "_ . , ;", ""}, QueryCase{"empty", "", ""},
                      QueryCase{"fts_syntax_is_neutralised", "title:x OR (y*) NEAR",
                                "\"title\"* AND \"x\"* AND \"OR\"* AND \"y\"* AND \"NEAR\"*"},
                      QueryCase{"apostrophe_splits", "don't", "\"don\"* AND \"t\"*"},
                      QueryCase{"other_punctuation_stays_in_the_term", "a.b {c}", "\"a.b\"* AND \"{c}\"*"}),
    kn::testing::RowName());

}  // namespace
}  // namespace kn::core

/*
 * Pins down the text a search hit shows: a folded snippet gets its body's letters back, a snippet
 * is cut around the first matching word, and Markdown is stripped while the match markers stay.
 * Restoring and stripping are tables of named rows, each run as its own test by a parameterized
 * suite, while the cutting tests build their bodies in place. One cutting test passes its results
 * through the stripping function, so a change in how that treats blanks can show up there too.
 */
#include "core/store/search_snippet.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

namespace kn::core {
namespace {

// `snippet` is in folded letters and `body` in the note's own; `restored` equals `snippet` where
// the text cannot be located.
struct RestoreCase {
  const char* name;
  const char* snippet;
  const char* body;
  const char* restored;
};

class RestoreSnippetLetters : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreSnippetLetters, Restores) {
  EXPECT_EQ(restoreSnippetLetters(GetParam().snippet, GetParam().body), GetParam().restored);
}

// An ellipsis may belong to the body or to the cut: "…еж" matches the body "…ёж" whole, while
// "…елка…" is found in "Ах, ёлка, ёж" only without both ellipses, at character 4. A lone ellipsis
// leaves nothing to locate.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreSnippetLetters,
    ::testing::Values(
        RestoreCase{"whole_body", "\x01Елка\x02 стоит", "Ёлка стоит", "\x01Ёлка\x02 стоит"},
        RestoreCase{"leading_ellipsis", "…\x01Елка\x02 зеленая", "Ах, Ёлка зелёная, ёжик", "…\x01Ёлка\x02 зелёная"},
        RestoreCase{"trailing_ellipsis", "\x01Елка\x02 зеленая…", "Ёлка зелёная, ёжик", "\x01Ёлка\x02 зелёная…"},
        RestoreCase{"both_ellipses", "…\x01елка\x02…", "Ах, ёлка, ёж", "…\x01ёлка\x02…"},
        RestoreCase{"body_starts_with_ellipsis", "…\x01еж\x02", "…ёж", "…\x01ёж\x02"},
        RestoreCase{"surrogate_pairs_keep_places", "😀 \x01еж\x02 😀", "😀 ёж 😀", "😀 \x01ёж\x02 😀"},
        RestoreCase{"not_in_body_unchanged", "\x01Елка\x02", "совсем другое", "\x01Елка\x02"},
        RestoreCase{"empty_body_unchanged", "\x01Елка\x02", "", "\x01Елка\x02"},
        RestoreCase{"lone_ellipsis_unchanged", "…", "ёж", "…"}),
    kn::testing::RowName());

TEST(SnippetAtFirstMatch, ReadsOnlyAroundTheFirstMatch) {
  // Words far apart: the snippet stops at the scan's reach on either side, and what lies
  // beyond it never shows.
  const std::string gap(100'000, ' ');
  // The body has six words, fewer than the 12 allowed, so only the byte reach can cut it.
  const std::string body = "far ёлка" + gap + "near Ёлки stands" + gap + "far";
  const std::string s = snippetAtFirstMatch(body, {"елк"}, 12);
  // Stripping keeps one blank of a run, so none before the ellipsis means the snippet ended at the
  // word itself.
  EXPECT_EQ(stripSnippetMarkdown(s), "far \x01ёлка\x02…");
  // Measured before stripping, which would hide a long run of blanks: 2 * 1024 + 2 * 3 = 2054
  // bytes, against a body of over 200,000.
  EXPECT_LE(s.size(), 2 * kSnippetScanBytes + 2 * kSnippetEllipsis.size());
  EXPECT_EQ(stripSnippetMarkdown(snippetAtFirstMatch(body, {"near"}, 12)), "…\x01near\x02 Ёлки stands…");
}

TEST(SnippetAtFirstMatch, MatchesAsTheTokenizerDoes) {
  struct Case {
    const char* body;
    std::vector<std::string> terms;
    const char* snippet;
  };
  // The literals around "Café" are split because C, a and f are hex digits and would otherwise be
  // read as part of the \x01 escape.
  const Case cases[] = {
      {"Le Café, CAFÉS",
       {"cafe"},
       "Le \x01"
       "Café\x02, \x01"
       "CAFÉS\x02"},
      {"a b c", {"zz"}, "a b…"},
      {"one: two", {"one", "two"}, "\x01one\x02: \x01two\x02"},
      {"x 😀kestrel y", {"kestrel"}, "x 😀\x01kestrel\x02 y"},
  };
  // The row without a match starts at the body's beginning; it gets 2 words because 12 would take
  // in all of "a b c" and leave no ellipsis to check.
  for (const Case& c : cases)
    EXPECT_EQ(snippetAtFirstMatch(c.body, c.terms, c.terms[0] == "zz" ? 2 : 12), c.snippet) << c.body;
  EXPECT_EQ(snippetAtFirstMatch("", {"a"}, 3), "");
}

struct StripCase {
  const char* name;
  const char* snippet;
  const char* stripped;
};

class StripSnippetMarkdown : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripSnippetMarkdown, Strips) { EXPECT_EQ(stripSnippetMarkdown(GetParam().snippet), GetParam().stripped); }

// Blanks are collapsed across what was removed: the spaces on both sides of a dropped attachment
// link meet and become one, and markers inside that link go with it. In "___" one pair goes and a
// single underscore stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripSnippetMarkdown,
    ::testing::Values(StripCase{"links_and_images", "[Ёлка](http://x) и ![img](pic.png)", "Ёлка и img"},
                      StripCase{"attachment_links_go_whole",
                                "a ![photo.png](:/0123456789abcdef0123456789abcdef) b [\x01plan\x02.pdf](:/ab) c",
                                "a b c"},
                      StripCase{"attachment_link_cut_at_end", "see ![photo.png](:/0123…", "see …"},
                      StripCase{"attachment_link_cut_after_colon", "see [f.pdf](:…", "see …"},
                      StripCase{"attachment_link_cut_at_start", "…photo.png](:/0123abcd) and \x01kestrel\x02",
                                "… and \x01kestrel\x02"},
                      StripCase{"other_link_cut_at_start_stays", "…text](http://x) y", "…text](http://x) y"},
                      StripCase{"task_box_after_ellipsis", "…[x] done \x01kestrel\x02", "…done \x01kestrel\x02"},
                      StripCase{"open_task_box_after_ellipsis", "… [ ] open \x01task\x02", "…open \x01task\x02"},
                      StripCase{"task_box_fragment_after_ellipsis", "…x] done", "…done"},
                      StripCase{"task_box_without_ellipsis_is_text", "x] done", "x] done"},
                      StripCase{"later_task_box_is_a_list_line", "…one\n- [ ] two", "…one\n[ ] two"},
                      StripCase{"markers_inside_link_text", "[\x01Ёлка\x02](x)", "\x01Ёлка\x02"},
                      StripCase{"link_cut_by_ellipsis", "see [text](http://cut…", "see text…"},
                      StripCase{"link_cut_at_end", "see ![pic](http", "see pic"},
                      StripCase{"line_marks", "# Title\n>> quote\n- item\n12. num\n   * deep\n1) x",
                                "Title\nquote\nitem\nnum\ndeep\nx"},
                      StripCase{"four_spaces_are_no_mark", "    # code", " # code"},
                      StripCase{"seven_hashes_are_no_heading", "####### x", "####### x"},
                      StripCase{"hash_without_space_stays", "#tag", "#tag"},
                      StripCase{"emphasis_and_code", "**bold** __u__ ~~s~~ `code` *em*", "bold u s code em"},
                      StripCase{"single_underscore_and_tilde_stay", "a_b ~c ___", "a_b ~c _"},
                      StripCase{"blank_runs", "a \t  b\t", "a b "},
                      StripCase{"markers_survive", "\x01word\x02 rest", "\x01word\x02 rest"}),
    kn::testing::RowName());

}  // namespace
}  // namespace kn::core

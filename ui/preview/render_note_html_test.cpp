/*
 * Tests the renderer through its two public functions, mostly with tables of Markdown rows. Each
 * row is rendered against one shared attachment map, and the output is searched for fragments that
 * must or must not occur. The suites cover tasks, links, images and text, and two separate tests
 * check target filtering and data URIs. Fragments are compared literally, so a change in attribute
 * order, blanks or newlines of the markup breaks rows here.
 */
#include "ui/preview/render_note_html.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

#include <vector>

namespace kn::ui {
namespace {

constexpr const char* kFileId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kImageId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// Known to the map but without a data URI, which leads to the file link instead of an <img>.
constexpr const char* kBlobImageId = "16fd2706-8baf-433b-82eb-8c7fada847da";
constexpr const char* kPng = "data:image/png;base64,iVBORw0KGgo=";

// Covers three cases: a plain file whose name contains quotes to exercise escaping, an image with
// data and an image without. Built once on first use and shared by the rows, so it must stay
// constant.
const AttachmentMap& attachments() {
  static const AttachmentMap map = {
      {kFileId, {"report \"q1\".pdf", "application/pdf", std::nullopt}},
      {kImageId, {"cat.png", "image/png", kPng}},
      {kBlobImageId, {"big.png", "image/png", std::nullopt}},
  };
  return map;
}

// One case of the table. Fragments are searched for independently, so their order in the row says
// nothing about their order in the output.
struct RenderRow {
  const char* name;
  std::string markdown;
  std::vector<std::string> present;
  // The default lets rows without forbidden fragments leave this out.
  std::vector<std::string> absent = {};

  // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its
  // raw bytes.
  friend void PrintTo(const RenderRow& row, std::ostream* os) { *os << row.name; }
};

class RenderNoteHtmlTable : public ::testing::TestWithParam<RenderRow> {};

TEST_P(RenderNoteHtmlTable, EmitsTheProgramsOwnMarkup) {
  const RenderRow& row = GetParam();
  const std::string html = renderNoteHtml(row.markdown, attachments());
  for (const std::string& fragment : row.present)
    EXPECT_NE(html.find(fragment), std::string::npos) << fragment << "\nin\n" << html;
  // Absent fragments catch markup that slips in beside the expected text, which the check above
  // can't see.
  for (const std::string& fragment : row.absent)
    EXPECT_EQ(html.find(fragment), std::string::npos) << fragment << "\nin\n" << html;
}

// std::string copies of the ids, since the rows join them to literals with + and two char pointers
// can't be added.
const std::string file = kFileId;
const std::string image = kImageId;
const std::string blobImage = kBlobImageId;

// Line numbers count from 0: in "intro\n\n* [ ] one" the item is on the third source line, so
// data-line is 2. The nested row checks that the class goes to the inner list alone, and the lone
// box leaves an empty text after the blank. The remaining rows show where a box stays text: no
// blank after it, outside a list, in code, or in a later paragraph.
INSTANTIATE_TEST_SUITE_P(
    Tasks, RenderNoteHtmlTable,
    ::testing::Values(
        RenderRow{"checkedBoxThenText",
                  "- [x] done",
                  {"<ul class=\"contains-task-list\">",
                   "<li class=\"task-list-item\"><input type=\"checkbox\" class=\"lw-task\" data-line=\"0\" checked> "
                   "done\n</li>"},
                  {"[x]"}},
        RenderRow{"lineNumbersAreSourceLines",
                  "intro\n\n* [ ] one\n* [X]  two\n",
                  {"data-line=\"2\"> one", "data-line=\"3\" checked> two"}},
        RenderRow{"orderedAndNestedListsMarkTheirOwnList",
                  "1. plain\n   - [ ] inner\n",
                  {"<ol>\n<li>plain\n<ul class=\"contains-task-list\">", "data-line=\"1\"> inner"},
                  {"<ol class"}},
        RenderRow{"looseListKeepsBoxInParagraph", "- [ ] a\n\n- b\n", {"<li class=\"task-list-item\"><p><input"}},
        RenderRow{"boxWithoutBlankIsText", "- [x]y", {"<li>[x]y"}, {"lw-task"}},
        RenderRow{"boxAloneIsTask", "- [ ]", {"data-line=\"0\"> \n</li>"}},
        RenderRow{"boxOutsideListIsText", "[ ] not a task", {"<p>[ ] not a task</p>"}, {"lw-task"}},
        RenderRow{"boxInFencedCodeIsCode",
                  "```md\n- [x] code\n```",
                  {"<pre><code class=\"language-md\">- [x] code\n</code></pre>"},
                  {"lw-task"}},
        RenderRow{"boxInSecondParagraphIsText", "- a\n\n  [ ] b\n", {"<p>[ ] b</p>"}, {"lw-task"}}),
    kn::testing::RowName());

// Refused targets must read as they were written, with brackets or angle brackets and no <a>.
// Resource links split on the map: the known id gives "lw-file" with an escaped title, others
// "lw-note". The same id in upper case counts as unknown because the lookup is exact, and a
// cut-off id isn't a resource at all.
INSTANTIATE_TEST_SUITE_P(
    Links, RenderNoteHtmlTable,
    ::testing::Values(
        RenderRow{"webLink",
                  "[site](https://example.org/a?b=1&c=\"2\")",
                  {"<a href=\"https://example.org/a?b=1&amp;c=&quot;2&quot;\" "
                   "data-url=\"https://example.org/a?b=1&amp;c=&quot;2&quot;\" class=\"lw-link\" "
                   "rel=\"noopener noreferrer\">site</a>"}},
        RenderRow{"mailLinkAnyCase", "[me](MAILTO:me@example.org)", {"data-url=\"MAILTO:me@example.org\""}},
        RenderRow{"javascriptIsText",
                  "[x](javascript:alert(1))",
                  {"<p>[x](javascript:alert(1))</p>"},
                  {"<a", "href=\"javascript"}},
        RenderRow{"fileIsText", "[x](file:///etc/passwd)", {"[x](file:///etc/passwd)"}, {"<a"}},
        RenderRow{"relativeIsText", "[x](notes/a.md)", {"[x](notes/a.md)"}, {"<a"}},
        RenderRow{"angleFileAutolinkIsText", "<file:///etc/passwd>", {"&lt;file:///etc/passwd&gt;"}, {"<a"}},
        RenderRow{"bareAddressBecomesLink",
                  "see https://example.org/x now",
                  {"<a href=\"https://example.org/x\" data-url=\"https://example.org/x\" class=\"lw-link\""}},
        RenderRow{"bareMailBecomesLink", "write to me@example.org", {"data-url=\"mailto:me@example.org\""}},
        RenderRow{"resourceLinkToAttachment",
                  "[the report](:/" + file + ")",
                  {"<a href=\"#\" class=\"lw-file\" data-resource=\"" + file +
                   "\" title=\"report &quot;q1&quot;.pdf\">the report</a>"}},
        RenderRow{"resourceLinkToNote",
                  "[other](:/a1b2c3d4e5f60718293a4b5c6d7e8f90)",
                  {"<a href=\"#\" class=\"lw-link lw-note\" data-note=\"a1b2c3d4e5f60718293a4b5c6d7e8f90\">other</a>"}},
        RenderRow{"resourceIdInAnyCaseIsANoteUnlessKnown",
                  "[o](:/0F8FAD5B-D9CB-469F-A165-70867728950E)",
                  {"data-note=\"0F8FAD5B-D9CB-469F-A165-70867728950E\""}},
        RenderRow{"brokenResourceIdIsText", "[o](:/0f8fad5b-d9cb)", {"[o](:/0f8fad5b-d9cb)"}, {"<a"}}),
    kn::testing::RowName());

// Walks the outcomes of writeImage: data present, file name, alt text, the fixed word, a web
// address, and a refused target. The web row also forbids the host name, so the address must not
// leak into any attribute. Without alt text nothing is written, which leaves the two blanks in "a
// b".
INSTANTIATE_TEST_SUITE_P(
    Images, RenderNoteHtmlTable,
    ::testing::Values(
        RenderRow{
            "dataUriImage", "![a cat](:/" + image + ")", {"<img src=\"" + std::string(kPng) + "\" alt=\"a cat\">"}},
        RenderRow{"imageWithoutDataIsPillWithFileName",
                  "![alt](:/" + blobImage + ")",
                  {"<a href=\"#\" class=\"lw-file\" data-resource=\"" + blobImage + "\">big.png</a>"},
                  {"<img"}},
        RenderRow{"unknownImageIsPillWithAlt",
                  "![my *alt*](:/11111111-2222-4333-8444-555555555555)",
                  {"data-resource=\"11111111-2222-4333-8444-555555555555\">my alt</a>"}},
        RenderRow{
            "unknownImageWithoutAltSaysAttachment", "![](:/11111111-2222-4333-8444-555555555555)", {">attachment</a>"}},
        RenderRow{"webImageShowsAlt",
                  "![logo](https://example.org/logo.png)",
                  {"<span class=\"lw-noimg\">logo</span>"},
                  {"<img", "example.org"}},
        RenderRow{"webImageWithoutAltShowsNothing", "a ![](https://example.org/x.png) b", {"<p>a  b</p>"}},
        RenderRow{"refusedImageIsText", "![x](javascript:1)", {"![x](javascript:1)"}, {"<img"}}),
    kn::testing::RowName());

// The block row expects a <br> between lines but none after the last. In the table row ":--" and
// "--:" become left and right, in body cells as well as in the header. In the last row the lone
// byte 0xFF isn't valid UTF-8 and turns into U+FFFD, the bytes EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Text, RenderNoteHtmlTable,
    ::testing::Values(
        RenderRow{"rawHtmlBlockIsText",
                  "<div onclick=\"x\">\nhi\n</div>",
                  {"<p>&lt;div onclick=&quot;x&quot;&gt;<br>\nhi<br>\n&lt;/div&gt;</p>"},
                  {"<div"}},
        RenderRow{
            "rawInlineHtmlIsText", "a <img src=x onerror=alert(1)> b", {"a &lt;img src=x onerror=alert(1)&gt; b"}},
        RenderRow{"singleLineBreakIsBreak", "one\ntwo", {"<p>one<br>\ntwo</p>"}},
        RenderRow{"noTypographicReplacements", "\"quoted\" -- (c)", {"&quot;quoted&quot; -- (c)"}},
        RenderRow{"strikethroughDoubleTilde", "~~gone~~ ~kept~", {"<del>gone</del> ~kept~"}},
        RenderRow{"emphasisAndCode", "**b** *i* `<c>`", {"<strong>b</strong> <em>i</em> <code>&lt;c&gt;</code>"}},
        RenderRow{"headingAndRule", "# T\n\n---", {"<h1>T</h1>", "<hr>"}},
        RenderRow{"quote", "> q", {"<blockquote>\n<p>q</p>\n</blockquote>"}},
        RenderRow{"table",
                  "| a | b |\n|:--|--:|\n| 1 | 2 |\n",
                  {"<table>\n<thead>\n<tr><th style=\"text-align: left\">a</th><th style=\"text-align: right\">b</th>"
                   "</tr>\n</thead>\n<tbody>\n<tr><td style=\"text-align: left\">1</td>"}},
        RenderRow{"invalidUtf8IsReplaced", std::string("a\xff b"), {"a\xef\xbf\xbd b"}}),
    kn::testing::RowName());

TEST(AllowedTarget, AcceptsOnlyWebMailAndResources) {
  // Covers surrounding blanks, mixed case, and an id both with and without dashes.
  for (const char* ok : {"http://x", " HTTPS://x ", "mailto:a@b", ":/0f8fad5bd9cb469fa16570867728950e",
                         ":/0F8FAD5B-D9CB-469F-A165-70867728950E"}) {
    EXPECT_TRUE(isAllowedTarget(ok)) << ok;
  }
  // The last three ids are near misses: one digit short, a doubled dash, and one digit too many.
  // They pin the bounds check, the single-dash rule and the final length check in resourceId.
  for (const char* refused : {"javascript:alert(1)", "file:///x", "data:text/html,x", "ftp://x", "/abs", "",
                              ":/0f8fad5b-d9cb-469f-a165-70867728950", ":/0f8fad5b--d9cb-469f-a165-70867728950e",
                              ":/0f8fad5b-d9cb-469f-a165-70867728950e0"}) {
    EXPECT_FALSE(isAllowedTarget(refused)) << refused;
  }
}

// A URI from the map is checked again while rendering, so a bad one must give a file link and no
// <img>.
TEST(RenderNoteHtml, DataUriMustBeAnImageInBase64) {
  // Each fails at another point: not an image, a type that isn't listed, a quote outside the
  // base64 alphabet, and no ";base64,".
  for (const char* uri : {"data:text/html;base64,PGI+", "data:image/svg+xml;base64,PHN2Zz4=",
                          "data:image/png;base64,abc\"onerror=x", "data:image/png,raw"}) {
    AttachmentMap map = {{kImageId, {"x.png", "image/png", std::string(uri)}}};
    const std::string html = renderNoteHtml("![a](:/" + image + ")", map);
    EXPECT_EQ(html.find("<img"), std::string::npos) << uri;
    // The image must not vanish either: the link to the attachment takes its place.
    EXPECT_NE(html.find("class=\"lw-file\""), std::string::npos) << uri;
  }
  // Scheme, type and encoding match in any case, and the URI is written as it came, without being
  // lowered.
  AttachmentMap upper = {{kImageId, {"x.jpg", "image/jpeg", std::string("DATA:IMAGE/JPEG;BASE64,/9j/")}}};
  EXPECT_NE(renderNoteHtml("![a](:/" + image + ")", upper).find("<img src=\"DATA:IMAGE/JPEG;BASE64,/9j/\""),
            std::string::npos);
}

}  // namespace
}  // namespace kn::ui

/*
 * Pins the Markdown that enmlToMarkdown produces, the warnings it raises and its behaviour on very
 * deep markup. Most cases are table rows: note() wraps a row's fragment, convert() runs it against
 * two fixed resources, and the result must match the expected text exactly, trailing spaces
 * included. Separate tests cover what a row can't express: input without en-note, collected
 * warnings, generated input and the limit on open elements.
 */
#include "core/import/enml_markdown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kn::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The media row writes the first hash in capitals, so it passes only if the hash is folded to
// lower case before lookup. Brackets in the second file name would clash with link syntax, and
// that row expects "report v2.pdf".
const EnmlResources kResources = {
    {"0123456789abcdef0123456789abcdef", {"img-key", "photo.png", "image/png"}},
    {"fedcba9876543210fedcba9876543210", {"pdf-key", "report [v2].pdf", "application/pdf"}},
};

std::string convert(std::string_view enml, std::vector<std::string>* warnings = nullptr) {
  return enmlToMarkdown(enml, kResources, [&](const std::string& w) {
    if (warnings) warnings->push_back(w);
  });
}

// The prolog makes the parser skip a declaration and a document type for each fragment. An
// unterminated tag in the body swallows the closing en-note tag, which is why that row expects it
// as literal text.
std::string note(std::string_view body) {
  return "<?xml version=\"1.0\"?><!DOCTYPE en-note SYSTEM \"x\"><en-note>" + std::string(body) + "</en-note>";
}

struct Row {
  const char* name;
  const char* enml;  // inside en-note
  const char* markdown;
};

class EnmlConversion : public ::testing::TestWithParam<Row> {};

TEST_P(EnmlConversion, Converts) { EXPECT_EQ(convert(note(GetParam().enml)), GetParam().markdown); }

// Neighbouring rows often differ in one detail, and that detail is the rule. An underscore between
// letters stays bare, a leading one is escaped. A code fence must outgrow the backticks inside it:
// three inside, four outside. Table rows are padded to the widest, so rows of two and three cells
// give three columns. An ordered list starting at 3 counts 3, 4, while a start of zero or a word
// falls back to 1.
const Row kRows[] = {
    {"paragraphs", "<div>one</div><div>two</div>", "one\n\ntwo"},
    {"todos join tightly", "<div><en-todo checked=\"true\"/>Buy milk</div><div><en-todo/>Bread</div>",
     "- [x] Buy milk\n- [ ] Bread"},
    {"todo checked false", "<div><en-todo checked=\"false\"></en-todo>x</div>", "- [ ] x"},
    {"two breaks", "<div>a<br/><br/>b</div>", "a\n\nb"},
    {"one break", "<div>a <br/> b</div>", "a  \nb"},
    {"edge breaks dropped", "<div><br/>a<br/></div>", "a"},
    {"headings", "<h1>Title</h1><h3> Sub<br/>line </h3><h2> </h2>", "# Title\n\n### Sub line"},
    {"ordered start", "<ol start=\"3\"><li>x</li><li>y</li></ol>", "3. x\n4. y"},
    {"ordered bad start", "<ol start=\"zero\"><li>x</li></ol><ol start=\"0\"><li>y</li></ol>", "1. x\n\n1. y"},
    {"nested lists", "<ul><li>a<ul><li>b<ol><li>c</li></ol></li></ul></li><li>d</li></ul>",
     "- a\n  - b\n    1. c\n- d"},
    {"list directly in list", "<ul><li>a</li><ul><li>b</li></ul></ul>", "- a\n  - b"},
    {"list item paragraphs", "<ul><li><div>p1</div><div>p2</div></li></ul>", "- p1\n\n  p2"},
    {"empty item", "<ul><li></li><li>x</li></ul>", "-\n- x"},
    {"todo in list", "<ul><li><en-todo checked=\"true\"/>done</li></ul>", "- [x] done"},
    {"checklist",
     "<ul style=\"--en-todo:true;\"><li style=\"--en-checked:true;\"><div>Buy milk</div></li>"
     "<li style=\"--en-checked: false;\"><div>Bread</div></li><li style=\"--en-checked:false\"></li></ul>",
     "- [x] Buy milk\n- [ ] Bread\n- [ ]"},
    {"nested checklists",
     "<ul style=\"--en-todo: true\"><li style=\"--en-checked:false\"><div>Trip</div>"
     "<ul style=\"--en-todo:true\"><li style=\"--en-checked:true\"><div>Tickets</div></li></ul></li>"
     "<ul style=\"--en-todo:true\"><li style=\"--en-checked:false\"><div>Visa</div></li></ul></ul>",
     "- [ ] Trip\n  - [x] Tickets\n  - [ ] Visa"},
    {"checklist beside tasks",
     "<ul style=\"--en-todo:true\"><li style=\"--en-checked:true\">a</li></ul>"
     "<div><en-todo/>b</div>",
     "- [x] a\n- [ ] b"},
    {"checklist item wrapping a list",
     "<ul style=\"--en-todo:true\"><li style=\"--en-checked:false\">a</li>"
     "<li style=\"--en-checked:false\"><ul style=\"--en-todo:true\"><li "
     "style=\"--en-checked:true\">b</li></ul></li></ul>",
     "- [ ] a\n- - [x] b"},
    {"plain list keeps no boxes", "<ul><li style=\"--en-checked:true\">a</li></ul>", "- a"},
    {"escapes", "<div>snake_case and *stars* `tick` _lead</div>", "snake_case and \\*stars\\* \\`tick\\` \\_lead"},
    {"backslashes", "<div>a\\b \\* c\\</div>", "a\\b \\\\\\* c\\"},
    {"underscore by cyrillic", "<div>слово_слово</div>", "слово_слово"},
    {"line protection", "<div>1. Not a list</div><div>- dash</div><div># hash</div><div>&gt; quote</div>",
     "1\\. Not a list\n\n\\- dash\n\n\\# hash\n\n\\> quote"},
    {"no protection needed", "<div>1.5 litres</div><div>#tag</div><div>-dash</div>", "1.5 litres\n\n#tag\n\n-dash"},
    {"emphasis", "<div><b> bold </b><i>it</i><s>gone</s><strong> </strong>x</div>", "**bold** *it*~~gone~~ x"},
    {"inline code", "<div>run <code>a `b`</code> now <tt>  </tt></div>", "run `` a `b` `` now"},
    {"links",
     "<div><a href=\"https://x.org/a b(c)\">site</a> <a href=\"\">plain</a> "
     "<a href=\"JavaScript:alert(1)\">js</a> <a href=\"https://y.org/_x\"></a></div>",
     "[site](https://x.org/a%20b%28c%29) plain js [https://y.org/\\_x](https://y.org/_x)"},
    {"media image and file",
     "<div><en-media type=\"image/png\" hash=\"0123456789ABCDEF0123456789ABCDEF\"/></div>"
     "<div><en-media hash=\"fedcba9876543210fedcba9876543210\"></en-media></div>",
     "![](:/img-key)\n\n[report v2.pdf](:/pdf-key)"},
    {"web image only", "<div><img src=\"HTTPS://x.org/a b.png\" alt=\"a*b\"/><img src=\"file:///etc/x\"/></div>",
     "![a\\*b](HTTPS://x.org/a%20b.png)"},
    {"pre", "<pre>line 1\n  ```code```\n</pre>", "````\nline 1\n  ```code```\n````"},
    {"codeblock div", "<div style=\"box-sizing: border-box; -en-codeblock : true;\"><div>a *b*</div><div>c</div></div>",
     "```\na *b*\nc\n```"},
    {"blockquote", "<blockquote><div>a</div><div>b</div></blockquote>", "> a\n>\n> b"},
    {"hr", "<div>a</div><hr/><div>b</div>", "a\n\n---\n\nb"},
    {"table ragged", "<table><tr><th>h1</th><th>h2</th></tr><tr><td>a|b</td><td>c<br/>d</td><td>e</td></tr></table>",
     "| h1 | h2 |  |\n| --- | --- | --- |\n| a\\|b | c d | e |"},
    {"table sections",
     "<table><thead><tr><td>H</td></tr></thead><tbody><tr><td><div>x</div><div>y</div></td></tr></tbody></table>",
     "| H |\n| --- |\n| x y |"},
    {"table without cells", "<table><tr></tr></table><div>after</div>", "after"},
    {"inline run with span", "<span>a</span> <font color=\"red\">b</font><div>c</div>", "a b\n\nc"},
    {"block inside inline", "<span><div>x</div></span>", "x"},
    {"entities and cdata", "<div>a&amp;b &nbsp;&#160;c<![CDATA[<i>raw</i>]]></div>", "a&b c<i>raw</i>"},
    {"comments dropped", "<div>a<!-- hidden --></div><?pi x?>", "a"},
    {"lone less-than", "<div>1 < 2 <3</div>", "1 < 2 <3"},
    {"stray end tags", "<div>a</span></b></div></div>b", "a\n\nb"},
    {"unclosed elements", "<div><b>bold", "**bold**"},
    {"unterminated tag", "<div>text <a href=\"x", "text <a href=\"x</en-note>"},
    {"case folding", "<DIV>a</Div><P>b</p>", "a\n\nb"},
};

// GoogleTest accepts only letters, digits and underscores in these names, so "line protection"
// becomes line_protection. Row names must still differ after the replacement.
INSTANTIATE_TEST_SUITE_P(Rules, EnmlConversion, ::testing::ValuesIn(kRows), [](const auto& row) {
  std::string n = row.param.name;
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
});

TEST(EnmlToMarkdown, WithoutEnNoteConvertsTheWholeTree) { EXPECT_EQ(convert("<div>a</div>b"), "a\n\nb"); }

TEST(EnmlToMarkdown, MissingMediaWarnsAndVanishes) {
  std::vector<std::string> warnings;
  // The first element names an unknown hash, the second has no hash; each gives one warning. The
  // space before "here" belongs to the preceding text, so it outlives the dropped element.
  EXPECT_EQ(convert(note("<div>see <en-media hash=\"00\"/>here</div><en-media/>"), &warnings), "see here");
  EXPECT_THAT(warnings, ElementsAre("en-media refers to a missing resource", "en-media refers to a missing resource"));
  EXPECT_EQ(enmlToMarkdown("<en-media hash=\"x\"/>", {}, {}), "");  // no warn callback is fine
}

TEST(EnmlToMarkdown, DeepNestingIsBounded) {
  std::string deep;
  // Each round opens five elements and closes none, 25000 in all, far past the parser's limit.
  // Only the survival of the innermost text is checked, not the shape around it.
  for (int i = 0; i < 5000; ++i) deep += "<div><ul><li><blockquote><b>";
  deep += "core";
  std::vector<std::string> warnings;
  const std::string md = convert(note(deep), &warnings);
  EXPECT_NE(md.find("core"), std::string::npos);
  EXPECT_THAT(warnings, IsEmpty());
}

TEST(EnmlToMarkdown, NestingThatWouldMultiplyTheSizeFallsBackToPlainText) {
  std::string deep;
  // Ninety rounds open 180 elements, still under the depth limit, so it is the size of the output
  // that triggers the fallback: 50000 lines with 180 spaces each would add 9,000,000 characters to
  // about 100,000.
  for (int i = 0; i < 90; ++i) deep += "<ul><li>";
  for (int i = 0; i < 50000; ++i) deep += "x<br/>";
  std::vector<std::string> warnings;
  // As plain text each break is one newline and the last is trimmed: 50000 letters plus 49999
  // newlines.
  const std::string md = convert(note(deep), &warnings);
  // Converted, every one of the 50000 lines would carry 180 spaces.
  EXPECT_EQ(md.size(), 50000u * 2 - 1);
  EXPECT_EQ(md.substr(0, 6), "x\nx\nx\n");
  EXPECT_THAT(warnings, ElementsAre("note content too deeply nested, imported as plain text"));
  warnings.clear();
  enmlToMarkdown(
      note(deep), kResources, [&](const std::string& w) { warnings.push_back(w); }, i18n::Language::Ru);
  EXPECT_THAT(warnings, ElementsAre("содержимое заметки вложено слишком глубоко, импортировано как простой текст"));
  // Moderate nesting of the same text converts normally.
  warnings.clear();
  // Both bullets share a line because the outer item begins with a list. The next line is indented
  // by two columns per level, and the two spaces before the newline are Markdown's hard break.
  EXPECT_EQ(convert(note("<ul><li><ul><li>a<br/>b</li></ul></li></ul>"), &warnings), "- - a  \n    b");
  EXPECT_THAT(warnings, IsEmpty());
}

TEST(EnmlToMarkdown, StartTagsBeyondTheDepthLimitOpenNothing) {
  const auto nested = [](int spans) {
    std::string s;
    for (int i = 0; i < spans; ++i) s += "<span>";
    return note(s + "<b>bold</b> tail");
  };
  // Root, en-note and 190 spans make 192 open elements, so b still opens and keeps its text.
  EXPECT_EQ(convert(nested(190)), "**bold** tail");
  // Past depth 200 the b element stays empty and its text goes to the deepest span.
  EXPECT_EQ(convert(nested(250)), "bold tail");
}

}  // namespace
}  // namespace kn::core

/*
 * Pins down the link and task-line rules of note bodies: escaping in link labels, which ids count
 * as references, what makes a task prefix, and how fences and line numbers behave. The fenced
 * cases share one fixture body, in which listing and toggling are checked against the same line
 * numbers.
 */
#include "core/model/note_body.h"

#include <gtest/gtest.h>

namespace kn::core {
namespace {

// The ids contain letters, so upper-casing one really changes it, and they differ only in the last
// digit.
const ItemId kA = "0a1b2c3d-0000-4000-8000-00000000000a";
const ItemId kB = "0a1b2c3d-0000-4000-8000-00000000000b";

TEST(AttachmentLink, ImageAndFileForms) {
  Item image = newResource({.blobId = "x", .mime = "image/png", .filename = R"(a[b]\c.png)"}, {.id = kA});
  EXPECT_EQ(attachmentLink(image), R"(![a\[b\]\\c.png](:/)" + kA + ")");
  Item file = newResource({.blobId = "x", .mime = "application/pdf"}, {.id = kB});
  EXPECT_EQ(attachmentLink(file), "[file](:/" + kB + ")");
  // "image/" must stand at the very start of the type, so this one gets a plain link without "!".
  file.mime = "text/plain; image/png";
  file.filename = "notes.txt";
  EXPECT_EQ(attachmentLink(file), "[notes.txt](:/" + kB + ")");
}

TEST(ReferencedIds, LowerCaseIdsOncePerBodyInOrder) {
  std::string upper = kA;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // After the repeated kB come near misses: an upper-case id, 35 characters of kA without ":/",
  // and 30 characters of kB. The kA followed by "ff" still yields kA, as only 36 characters are
  // taken, and is dropped as a duplicate.
  const std::string body = "see [x](:/" + kB + ") and ![y](:/" + kA + ")\n[again](:/" + kB + ") :/" + upper + " " +
                           kA.substr(0, 35) + " :/" + kA + "ff :/" + kB.substr(0, 30);
  EXPECT_EQ(referencedIds(body), (std::vector<ItemId>{kB, kA}));
  EXPECT_TRUE(referencedIds(":/" + upper).empty());
  EXPECT_TRUE(referencedIds("").empty());
  // Reads back what attachmentLink wrote, so the two functions must agree on the link form.
  EXPECT_EQ(referencedIds(attachmentLink(newResource({}, {.id = kA}))), (std::vector<ItemId>{kA}));
}

// For rows with isTask false, `checked` and `text` are not compared.
struct TaskRow {
  const char* line;
  bool isTask;
  bool checked;
  const char* text;
};

TEST(TaskLines, RecognisesTheTaskPrefix) {
  const TaskRow rows[] = {
      {"- [ ] milk", true, false, "milk"},
      {"* [x] done", true, true, "done"},
      {"+ [X] Done", true, true, "Done"},
      {"1. [ ] one", true, false, "one"},
      {"12) [x] two", true, true, "two"},
      {"  \t- [ ] indented", true, false, "indented"},
      {"- [ ]", true, false, ""},
      {"- [ ]  two spaces", true, false, " two spaces"},
      {"- [ ]glued", true, false, "glued"},
      {"-   [x] wide", true, true, "wide"},
      {"- [ ] crlf\r", true, false, "crlf\r"},
      {"-\xC2\xA0[ ] no-break space", true, false, "no-break space"},
      {"-[ ] no space", false, false, ""},
      {"- [y] bad mark", false, false, ""},
      {"- [] empty", false, false, ""},
      {"a. [ ] letter", false, false, ""},
      {"1 [ ] no dot", false, false, ""},
      {"text - [ ] later", false, false, ""},
      {"- x [ ]", false, false, ""},
      {"", false, false, ""},
  };
  for (const TaskRow& row : rows) {
    const auto found = taskLines(row.line);
    // Must be an ASSERT, because found[0] is read below and would not exist for an unrecognised
    // line.
    ASSERT_EQ(found.size(), row.isTask ? 1u : 0u) << row.line;
    if (!row.isTask) continue;
    EXPECT_EQ(found[0].line, 0);
    EXPECT_EQ(found[0].checked, row.checked) << row.line;
    EXPECT_EQ(found[0].text, row.text) << row.line;
  }
}

class FencedBody : public testing::Test {
 protected:
  const std::string body =
      "- [ ] a\n"     // 0
      "```\n"         // 1
      "- [ ] milk\n"  // 2 (fenced)
      "```\n"         // 3
      "- [x] b\n"     // 4
      "  ~~~ js\n"    // 5
      "* [ ] c\n"     // 6 (fenced)
      "```\n"         // 7 closes: any fence line toggles
      "1. [X] d";     // 8
};

TEST_F(FencedBody, LinesInsideFencesAreNotTasks) {
  const auto found = taskLines(body);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].line, 0);
  EXPECT_EQ(found[1].line, 4);
  EXPECT_TRUE(found[1].checked);
  EXPECT_EQ(found[1].text, "b");
  EXPECT_EQ(found[2].line, 8);
  EXPECT_EQ(found[2].text, "d");
}

TEST_F(FencedBody, ToggleChangesOnlyTheMark) {
  std::string expected = body;
  // In "- [ ] a" the mark is at index 3, after the bullet, the space and the bracket.
  expected[3] = 'x';
  EXPECT_EQ(toggleTaskLine(body, 0), expected);
  EXPECT_EQ(toggleTaskLine(body, 0, true), expected);
  EXPECT_EQ(toggleTaskLine(body, 0, false), body);

  const std::size_t markOfLine4 = body.find("- [x] b") + 3;
  expected = body;
  expected[markOfLine4] = ' ';
  EXPECT_EQ(toggleTaskLine(body, 4), expected);
  EXPECT_EQ(toggleTaskLine(body, 4, false), expected);
  EXPECT_EQ(toggleTaskLine(body, 4, true), body);

  expected = body;
  // The body ends in "1. [X] d", where the X is the fourth character from the end. Flipping it
  // shows that an upper-case mark counts as checked.
  expected[body.size() - 4] = ' ';
  EXPECT_EQ(toggleTaskLine(body, 8), expected);
}

TEST_F(FencedBody, ToggleOutsideTasksLeavesTheBody) {
  for (int line : {-1, 1, 2, 3, 6, 9, 100}) {
    EXPECT_EQ(toggleTaskLine(body, line), body) << line;
    EXPECT_EQ(toggleTaskLine(body, line, true), body) << line;
  }
}

TEST(TaskLines, CarriageReturnsAndEmptyLinesKeepNumbering) {
  const std::string body = "\r\n- [ ] one\r\n\r\n- [x] two\r\n";
  const auto found = taskLines(body);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].line, 1);
  EXPECT_EQ(found[1].line, 3);
  EXPECT_EQ(toggleTaskLine(body, 3), "\r\n- [ ] one\r\n\r\n- [ ] two\r\n");
}

}  // namespace
}  // namespace kn::core

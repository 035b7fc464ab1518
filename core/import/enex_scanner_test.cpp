/*
 * Feeds scanEnex ENEX text assembled in memory and compares the notes, tags, resources and
 * warnings that come back. Small builders wrap a resource, a task, a note and a whole file in
 * their markup, so a test spells out just the part it is about. Expected resource keys are
 * computed with md5Hex from the same bytes that the markup holds in base64. Several tests run in
 * English and Russian, because warnings and the texts added to notes follow the language while
 * stored note titles do not. The out-of-memory test works in a forked child, so that its limit
 * cannot reach the other tests.
 */
#include "core/import/enex_scanner.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "bridge/app_error.h"
#include "core/import/md5.h"
#include "testing/app_error_matcher.h"

namespace kn::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Must stay the encoding of kPngBytes: the scanner hashes what it decodes from this text, while
// the tests hash the array.
constexpr const char* kPngBase64 = "iVBORw0KGgo=";  // the PNG signature, 8 bytes
const Bytes kPngBytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// An empty `mime` or `fileName` leaves its element out altogether, which is how the tests reach
// the scanner's fallback type and generated file name.
std::string resource(std::string_view base64, std::string_view mime, std::string_view fileName) {
  // The line breaks around the data make each use of this builder also check that white space in
  // base64 is tolerated.
  std::string r = "<resource><data encoding=\"base64\">\n" + std::string(base64) + "\n</data>";
  if (!mime.empty()) r += "<mime>" + std::string(mime) + "</mime>";
  if (!fileName.empty())
    r += "<resource-attributes><file-name>" + std::string(fileName) + "</file-name></resource-attributes>";
  return r + "</resource>";
}

// `title` is inserted as it is, so a caller writes its own entities. `extra` lands after the
// content as siblings of it, the place for tags, dates, resources and tasks.
std::string noteXml(std::string_view title, std::string_view enml, std::string_view extra = "") {
  return "<note><title>" + std::string(title) + "</title><content><![CDATA[<?xml version=\"1.0\"?>" +
         "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note>" + std::string(enml) +
         "</en-note>]]></content>" + std::string(extra) + "</note>";
}

// The file starts with the three bytes of a UTF-8 byte order mark, which the scanner has to step
// over.
std::string enex(const std::string& notes) {
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE en-export SYSTEM "
         "\"http://xml.evernote.com/pub/evernote-export4.dtd\">\n<en-export export-date=\"20240301T000000Z\">" +
         notes + "</en-export>";
}

TEST(ScanEnex, ReadsNotesWithTagsDatesAndResources) {
  const std::string hash = md5Hex(kPngBytes);
  const std::string media = "<en-media type=\"image/png\" hash=\"" + hash + "\"/>";
  // Both notes carry the same image bytes, and the tag "work" comes in three spellings, so one
  // scan shows what is shared across the file and what is kept per note.
  const EnexScan scan = scanEnex(enex(
      noteXml(" First &amp; best ", "<div>Hello " + media + "</div>",
              "<created>20240301T093000Z</created><updated>20240302T000000</updated>"
              "<tag>Work</tag><tag> work </tag><tag>Дом</tag><tag>  </tag>" +
                  resource(kPngBase64, "image/png", "")) +
      noteXml("", "<div>" + media + "</div>",
              "<tag>WORK</tag><created>2024-03-01</created>" + resource(kPngBase64, "image/png", "other-name.png"))));

  ASSERT_EQ(scan.notes.size(), 2u);
  const EnexNote& first = scan.notes[0];
  EXPECT_EQ(first.key, "enex-1");
  EXPECT_EQ(first.title, "First & best");
  EXPECT_EQ(first.body, "Hello ![](:/" + hash + ")");
  // " work " is trimmed and lower-cased to the key of "Work" and so adds nothing; the blank tag is
  // dropped. "Дом" shows that lower-casing goes beyond ASCII.
  EXPECT_THAT(first.tagKeys, ElementsAre("work", "дом"));
  // Milliseconds since 1970 for 2024-03-01 09:30:00 UTC. The next value is 2024-03-02 00:00:00,
  // whose source has no "Z" and is still read as UTC.
  EXPECT_EQ(first.createdAt, 1709285400000);
  EXPECT_EQ(first.updatedAt, 1709337600000);

  const EnexNote& second = scan.notes[1];
  EXPECT_EQ(second.key, "enex-2");
  EXPECT_EQ(second.title, "Untitled");
  // Unlike an untitled task, whose replacement title follows the language, an untitled note gets
  // the English word even in a Russian scan.
  EXPECT_EQ(scanEnex(enex(noteXml("", "<div>x</div>")), i18n::Language::Ru).notes.at(0).title, "Untitled");
  EXPECT_EQ(second.body, "![](:/" + hash + ")");
  EXPECT_THAT(second.tagKeys, ElementsAre("work"));
  EXPECT_EQ(second.createdAt, std::nullopt);  // not Evernote's date form

  ASSERT_EQ(scan.tags.size(), 2u);
  EXPECT_EQ(scan.tags[0].name, "Work");
  EXPECT_EQ(scan.tags[1].name, "Дом");
  ASSERT_EQ(scan.resources.size(), 1u);  // the same image twice is one resource
  EXPECT_EQ(scan.resources[0].key, hash);
  EXPECT_EQ(scan.resources[0].data, kPngBytes);
  // The first note gives no file name, so one is made from eight digits of the hash and the type's
  // extension. The second note's "other-name.png" is ignored because the hash is already known.
  EXPECT_EQ(scan.resources[0].filename, "resource-" + hash.substr(0, 8) + ".png");
  EXPECT_THAT(scan.warnings, IsEmpty());
}

// The type's extension is added when the name has no short one of its own: "scan" becomes
// "scan.pdf", "scan.PDF" stays, and the overlong ending of "photo.toolongextension" does not
// count. "odd" stays bare because its type has no known extension.
TEST(ScanEnex, ResourceNamesAndTypes) {
  struct Row {
    const char* mime;
    const char* fileName;
    const char* expectedName;
    const char* expectedMime;
  } rows[] = {
      {"application/pdf", "scan", "scan.pdf", "application/pdf"},
      {"application/pdf", "scan.PDF", "scan.PDF", "application/pdf"},
      {"image/jpeg", "photo.toolongextension", "photo.toolongextension.jpg", "image/jpeg"},
      {"", "data.bin", "data.bin", "application/octet-stream"},
      {"application/x-odd", "odd", "odd", "application/x-odd"},
  };
  int n = 0;
  for (const Row& row : rows) {
    // Distinct bytes per row, so no row reuses another's resource.
    const std::string base64 = n == 0 ? "AA==" : n == 1 ? "AQ==" : n == 2 ? "Ag==" : n == 3 ? "Aw==" : "BA==";
    ++n;
    const EnexScan scan = scanEnex(enex(noteXml("t", "", resource(base64, row.mime, row.fileName))));
    ASSERT_EQ(scan.resources.size(), 1u) << row.fileName;
    EXPECT_EQ(scan.resources[0].filename, row.expectedName);
    EXPECT_EQ(scan.resources[0].mime, row.expectedMime);
  }
}

// Two bad resources and two dangling media are deliberate: equal warnings within one note must
// collapse into one. The last note has no end tag, so the scan stops there and keeps the two
// before it.
TEST(ScanEnex, DamageBecomesWarningsAndTheRestIsRead) {
  const std::string text =
      enex(noteXml("bad resources",
                   "<div><en-media hash=\"ffffffffffffffffffffffffffffffff\"/>x</div>"
                   "<div><en-media hash=\"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee\"/></div>",
                   "<resource><mime>image/png</mime></resource>" + resource("!!notbase64!!", "image/png", "") +
                       resource("also bad*", "image/png", "")) +
           noteXml("fine", "<div>ok</div>") + "<note><title>cut off</title><content>");
  const EnexScan scan = scanEnex(text);
  ASSERT_EQ(scan.notes.size(), 2u);
  // Missing media leaves no text behind, so the first div is just "x" and the second, now empty,
  // adds no paragraph.
  EXPECT_EQ(scan.notes[0].body, "x");
  EXPECT_EQ(scan.notes[1].title, "fine");
  // Resources are read before the content, hence their warnings come first. The truncation warning
  // has no note number because it is added directly to the scan and not through the per-note path.
  EXPECT_THAT(scan.warnings,
              ElementsAre("note #1: resource without data skipped", "note #1: resource with invalid base64 skipped",
                          "note #1: en-media refers to a missing resource", "ENEX truncated: last note skipped"));
  EXPECT_THAT(scan.resources, IsEmpty());
  EXPECT_THAT(scanEnex(text, i18n::Language::Ru).warnings,
              ElementsAre("заметка №1: вложение без данных пропущено",
                          "заметка №1: вложение с повреждёнными данными base64 пропущено",
                          "заметка №1: en-media ссылается на отсутствующее вложение",
                          "файл ENEX обрезан: последняя заметка пропущена"));
}

// Evernote 10 writes tasks after the content, each with a title and dates of its own.
std::string task(std::string_view title, std::string_view status, std::string_view extra = "") {
  // The fixed 2020 date is a trap: if tasks were not cut out before the note's own fields are
  // looked up, it would turn up as the creation date of a note that has none.
  return "<task><title>" + std::string(title) + "</title><created>20200101T000000Z</created><taskStatus>" +
         std::string(status) + "</taskStatus><inNote>true</inNote>" + std::string(extra) + "</task>";
}

TEST(ScanEnex, TasksBecomeTaskLinesAtTheEndOfTheirNote) {
  // A flag of "false" must stay silent while "true" warns, and "completed" is what ticks the box.
  // The asterisks in the first title check that task titles are escaped like note text.
  const std::string tasks =
      task("Call *Bob*", "open", "<taskFlag>false</taskFlag><dueDate>20240305T143000Z</dueDate>") +
      task("Pay rent", "completed", "<taskFlag>true</taskFlag>") +
      task("Water plants", "open",
           "<recurrence>FREQ=WEEKLY</recurrence><reminder><reminderDate>20240306T080000Z</reminderDate>"
           "<created>20200101T000000Z</created></reminder>");
  // The second note has no text of its own, so its task section must open the body without blank
  // lines before it. Its task has no title, which shows the translated replacement.
  const std::string text =
      enex(noteXml("Week", "<div>Plans</div>", "<created>20240301T093000Z</created><tag>home</tag>" + tasks) +
           noteXml("Only tasks", "", task("", "completed")));
  const struct {
    i18n::Language language;
    const char* firstBody;
    const char* secondBody;
    std::vector<std::string> warnings;
  } rows[] = {
      {i18n::Language::En,
       "Plans\n\n## Tasks\n\n- [ ] Call \\*Bob\\* (due 2024-03-05 14:30 UTC)\n- [x] Pay rent\n- [ ] Water plants",
       "## Tasks\n\n- [x] Untitled",
       {"note #1: task “Pay rent”: its flag is not kept", "note #1: task “Water plants”: reminders are not imported",
        "note #1: task “Water plants”: repetition is not imported"}},
      {i18n::Language::Ru,
       "Plans\n\n## Задачи\n\n- [ ] Call \\*Bob\\* (срок 2024-03-05 14:30 UTC)\n- [x] Pay rent\n- [ ] Water plants",
       "## Задачи\n\n- [x] Без названия",
       {"заметка №1: задача «Pay rent»: флажок не сохранён",
        "заметка №1: задача «Water plants»: напоминания не переносятся",
        "заметка №1: задача «Water plants»: повторение не переносится"}},
  };
  for (const auto& row : rows) {
    const EnexScan scan = scanEnex(text, row.language);
    ASSERT_EQ(scan.notes.size(), 2u);
    // The tasks' own titles and dates do not stand for the note's.
    EXPECT_EQ(scan.notes[0].title, "Week");
    EXPECT_EQ(scan.notes[0].createdAt, 1709285400000);
    EXPECT_EQ(scan.notes[0].body, row.firstBody);
    EXPECT_EQ(scan.notes[1].title, "Only tasks");
    // The note has no date, and the one inside its task must not stand in for it.
    EXPECT_EQ(scan.notes[1].createdAt, std::nullopt);
    EXPECT_EQ(scan.notes[1].body, row.secondBody);
    // Warnings follow task order, and within a task the order is flag, reminder, repetition. They
    // quote the plain title, not its escaped Markdown form.
    EXPECT_EQ(scan.warnings, row.warnings);
  }
}

TEST(ScanEnex, ResourcesThatNoMediaReferencesAreLinkedAtTheEndOfTheirNotes) {
  const std::string png = md5Hex(kPngBytes);
  // These four bytes are what "JVBERg==" below decodes to, so the two change together.
  const std::string pdf = md5Hex(Bytes{'%', 'P', 'D', 'F'});
  // The first note's media names the image by a hash that is not the MD5 of its data.
  const std::string text =
      enex(noteXml("Scan", "<div>see <en-media type=\"image/png\" hash=\"0123456789abcdef0123456789abcdef\"/></div>",
                   resource(kPngBase64, "image/png", "photo.png") +
                       resource("JVBERg==", "application/pdf", "bill.pdf") + task("Pay", "open")) +
           noteXml("Linked", "<div><en-media type=\"image/png\" hash=\"" + png + "\"/></div>",
                   resource(kPngBase64, "image/png", "photo.png")) +
           noteXml("Empty", "", resource(kPngBase64, "image/png", "") + resource(kPngBase64, "image/png", "")));
  for (const auto language : {i18n::Language::En, i18n::Language::Ru}) {
    const EnexScan scan = scanEnex(text, language);
    ASSERT_EQ(scan.notes.size(), 3u);
    const bool en = language == i18n::Language::En;
    // Unlinked attachments go in before the task section, in the order of the resource elements.
    // The image gets an image link with no label, the PDF a link labelled with its file name.
    EXPECT_EQ(scan.notes[0].body, "see\n\n![](:/" + png + ")\n\n[bill.pdf](:/" + pdf + ")\n\n## " +
                                      (en ? "Tasks" : "Задачи") + "\n\n- [ ] Pay");
    EXPECT_EQ(scan.notes[1].body, "![](:/" + png + ")");
    EXPECT_EQ(scan.notes[2].body, "![](:/" + png + ")");  // once, though held twice
    // Three notes hold the image, yet it is stored once; the PDF is the second entry.
    ASSERT_EQ(scan.resources.size(), 2u);
    const std::string unlinked = en ? "attachment not referenced in the note text, added at the end: "
                                    : "вложение не упомянуто в тексте заметки, добавлено в конец: ";
    const std::string note = en ? "note #" : "заметка №";
    const std::string missing =
        en ? "en-media refers to a missing resource" : "en-media ссылается на отсутствующее вложение";
    // The body is converted before unlinked resources are added, so the missing-media warning
    // leads. Note 3 reports "photo.png" although its own resource has no file name: the name kept
    // from note 1 is reused for the same bytes.
    EXPECT_THAT(scan.warnings,
                ElementsAre(note + "1: " + missing, note + "1: " + unlinked + "photo.png",
                            note + "1: " + unlinked + "bill.pdf", note + "3: " + unlinked + "photo.png"));
  }
}

// The first "]]>" here closes the nested section, so the scanner reads on to the last one in the
// content element. In the third row the nested section has no end, and the last "]]>" is the
// content's own.
TEST(ScanEnex, NestedCdataThatEndsTheContentEarlyKeepsTheText) {
  const struct {
    const char* enml;
    const char* body;
  } rows[] = {
      {"<div>a</div><div><![CDATA[x < y]]></div><div>b</div>", "a\n\nx < y\n\nb"},
      {"<div><![CDATA[one]]></div><div>mid</div><div><![CDATA[two]]></div><div>end</div>", "one\n\nmid\n\ntwo\n\nend"},
      {"<div>a</div><div><![CDATA[never closed</div>", "a\n\nnever closed"},
  };
  for (const auto& row : rows) {
    const EnexScan scan = scanEnex(enex(noteXml("t", row.enml, "<tag>kept</tag>")));
    ASSERT_EQ(scan.notes.size(), 1u) << row.enml;
    EXPECT_EQ(scan.notes[0].body, row.body);
    // A tag after the content is still found, because the content element is cut out up to its end
    // tag whatever its CDATA looks like.
    EXPECT_THAT(scan.notes[0].tagKeys, ElementsAre("kept"));
  }
}

TEST(ScanEnex, ElementSearchNeedsAWordBoundary) {
  // <notebook> and <note-attributes> are not notes, <titles> is no title.
  const EnexScan scan =
      scanEnex(enex("<notebook>nb</notebook><note><titles>no</titles><note-attributes/>"
                    "<content>&lt;en-note&gt;&lt;div&gt;escaped&lt;/div&gt;&lt;/en-note&gt;</content>"
                    "</note><note/>"));
  // The self-closing "<note/>" counts as a complete note with nothing in it and takes number 2.
  ASSERT_EQ(scan.notes.size(), 2u);
  EXPECT_EQ(scan.notes[0].title, "Untitled");
  // This content has no CDATA section, so its character references are decoded first and the
  // result is then parsed as ENML.
  EXPECT_EQ(scan.notes[0].body, "escaped");
  EXPECT_EQ(scan.notes[1].key, "enex-2");
}

// The first number in Linux's statm is the process's whole virtual size in pages. The result is 0
// when it cannot be read.
long addressSpaceBytes() {
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * sysconf(_SC_PAGESIZE);
}

// Memory running out inside one note is the failure a real export meets; it is forced in
// a forked child by capping the address space below what the first note needs.
TEST(ScanEnex, ANoteThatCannotBeReadIsSkippedWithAWarningInTheUsersLanguage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves far more address space than the cap leaves";
#endif
  // The text is built before the fork, so its 64 MiB already count in the size measured by the
  // child. Reading the first note begins by copying it, which cannot fit in the 32 MiB left over,
  // while the small note does.
  const std::string text = enex(noteXml("huge", "<div>x</div>", resource(std::string(64 << 20, 'A'), "", "")) +
                                noteXml("small", "<div>ok</div>"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit cap{.rlim_cur = static_cast<rlim_t>(addressSpaceBytes() + (32 << 20)), .rlim_max = RLIM_INFINITY};
    // The child answers through its exit status: 0 for the expected result, 1 for a different one,
    // 3 when the limit could not be set.
    int status = 3;
    if (setrlimit(RLIMIT_AS, &cap) == 0) {
      const EnexScan scan = scanEnex(text, i18n::Language::Ru);
      // The parent sees just the exit status, so the warnings are printed to show what went wrong
      // in the child.
      for (const std::string& warning : scan.warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
      status = scan.notes.size() == 1 && scan.notes[0].title == "small" &&
                       scan.warnings == std::vector<std::string>{"заметка №1: не удалось прочитать, заметка пропущена"}
                   ? 0
                   : 1;
    }
    // _exit leaves without running exit handlers or flushing output buffers copied from the
    // parent, and keeps the child from going on to the remaining tests.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning just for a child that exited by itself; one killed by a signal
  // fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the second note was lost, or the first was reported otherwise";
}

TEST(ScanEnex, NotAnEnexFile) {
  EXPECT_APP_ERROR(scanEnex("<?xml version=\"1.0\"?><root/>"), UnsupportedFormatError, "Not an ENEX file");
  // The opening marker alone makes the text an ENEX file, so an export without notes gives an
  // empty result and no error.
  EXPECT_TRUE(scanEnex("<en-export>").notes.empty());
}

}  // namespace
}  // namespace kn::core

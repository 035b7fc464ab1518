/*
 * Checks the import from picked files to stored notes: the limits, the texts of host failures, the
 * check of the kind, each importer's result and the undoing of a failed run. `Reads` plays the
 * host, serving bytes or a failure by token and noting what was asked for. `requestFor` puts it
 * into a request with a fixed clock and no pause. Runs expected to fail early pass a null
 * repository; those that reach the vault use a `RepoHost`. The `importerFor` tests skip reading
 * and storing and look at the bundle alone.
 */
#include "core/import/import_pipeline.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/host_failure.h"
#include "core/import/import_test_support.h"
#include "core/import/zip_archive.h"
#include "core/repo/repo_test_support.h"
#include "testing/app_error_matcher.h"

namespace kn::core {
namespace {

using kn::testing::raisesAppError;

using import_test::bytesOf;
using import_test::jexItem;
using import_test::tarOf;
using repo_test::RepoHost;
using ::testing::ElementsAre;

// Noon UTC falls on the same calendar day in zones from UTC-12 up to just below UTC+12, so the day
// checked in the root's title has room on both sides.
constexpr std::int64_t kNoonMarch1 = 1709294400000;  // 2024-03-01T12:00Z
constexpr std::uint64_t kMiB = 1048576;

// Must outlive the requests built from it, because the reader it hands out points back to this
// object.
struct Reads {
  std::map<std::string, Bytes> files;
  std::map<std::string, std::string> failures;
  std::vector<std::string> asked;

  std::function<Bytes(const std::string&)> reader() {
    return [this](const std::string& token) {
      // Noted before a failure is thrown, so a read that fails still shows up in `asked`.
      asked.push_back(token);
      // The bridge's own table types the host's text, as readImport does.
      if (auto it = failures.find(token); it != failures.end()) bridge::throwHostFailure("read_import", it->second, "");
      // A token listed in neither map makes `at` throw std::out_of_range, so an unplanned read
      // fails the test instead of yielding an empty file.
      return files.at(token);
    };
  }
};

// The language stays at the struct's default, English; a test wanting another sets it on the
// result. The empty `yieldToUi` matters: leaving it out would bring in the 50 ms pause.
ImportRequest requestFor(std::string kind, std::vector<bridge::FileEntry> picked, Reads& reads, Repository* repo) {
  return {.kind = std::move(kind),
          .picked = std::move(picked),
          .read = reads.reader(),
          .repo = repo,
          .now = [] { return kNoonMarch1; },
          .yieldToUi = [] {},
          .progress = {}};
}

// Each request here has a null repository, so the errors have to come before anything is stored.
TEST(RunImport, LimitsAndReadFailuresAreClearMessages) {
  Reads reads;
  EXPECT_APP_ERROR(runImport(requestFor("jex", {}, reads, nullptr)), AppError, "no files");

  // Three files of 80 MiB are too much together; none is read in full.
  const std::vector<bridge::FileEntry> three = {
      {"t1", "a.jex", 80 * kMiB}, {"t2", "b.jex", 80 * kMiB}, {"t3", "c.jex", 80 * kMiB}};
  // Each file passes on its own, but 3 × 80 MiB is 240 MiB against a limit of 200 MiB (209715200
  // bytes). The message then lists all the names.
  EXPECT_APP_ERROR(
      runImport(requestFor("md", three, reads, nullptr)), AppError,
      "“a.jex, b.jex, c.jex” is larger than 200 MB. Split the export into smaller parts and import them one at "
      "a time.");
  EXPECT_TRUE(reads.asked.empty());

  // A file over the limit is released through one read, whose failure does not matter.
  reads.failures["big"] = "unknown file token";
  // The expected text is the size message, not "Could not read", which shows that the host's
  // "unknown file token" is swallowed here.
  EXPECT_TRUE(raisesAppError(
      [&] {
        runImport(requestFor("jex", {{"big", "big.jex", 300 * kMiB}}, reads, nullptr));
      },
      "AppError",
      "“big.jex” is larger than 200 MB. Split the export into smaller parts and import them one at a time."));
  // `asked` is not cleared between the cases, so this also confirms that the three files above
  // added nothing to it.
  EXPECT_THAT(reads.asked, ElementsAre("big"));

  // The picked size of 10 bytes passes the limit, so this refusal can only come from the host's
  // answer. "too_large" has to end in the same message as a size known beforehand.
  reads.failures["t1"] = "too_large";
  EXPECT_TRUE(raisesAppError(
      [&] {
        runImport(requestFor("jex", {{"t1", "a.jex", 10}}, reads, nullptr));
      },
      "AppError", "“a.jex” is larger than 200 MB. Split the export into smaller parts and import them one at a time."));
  // Other host texts are kept and shown after the file's name.
  reads.failures["t1"] = "read: permission denied";
  EXPECT_TRUE(raisesAppError(
      [&] {
        runImport(requestFor("jex", {{"t1", "a.jex", 10}}, reads, nullptr));
      },
      "AppError", "Could not read “a.jex”: read: permission denied"));
}

// Covers the gap between picking and reading: the size noted at picking is 5 bytes, the size at
// reading is 209715201, one byte over the limit.
TEST(RunImport, AFileThatGrewPastTheLimitAfterPickingIsTooBig) {
  RepoHost h;
  const std::filesystem::path file = h.t.dir.path() / "grew.jex";
  std::ofstream(file) << "small";
  const std::vector<host::FileEntry> added = h.t.host.state().imports.add({file});
  ASSERT_EQ(added.size(), 1u);
  // Built before the file grows, so the request carries the small size and gets past the check
  // made on picked sizes.
  const std::vector<bridge::FileEntry> picked = {{added[0].token, added[0].name, added[0].size}};
  // Sparse: the host refuses it by its size without reading 200 MB.
  std::filesystem::resize_file(file, static_cast<std::uintmax_t>(kImportFileLimit) + 1);
  // Reads through the real bridge instead of `Reads`, since the refusal under test is the host's
  // own.
  ImportRequest request{.kind = "jex",
                        .picked = picked,
                        .read = [&h](const std::string& token) { return h.bridge.files().readImport(token); },
                        .repo = h.repo.get(),
                        .now = [] { return kNoonMarch1; },
                        .yieldToUi = [] {},
                        .progress = {}};
  EXPECT_APP_ERROR(
      runImport(request), AppError,
      "“grew.jex” is larger than 200 MB. Split the export into smaller parts and import them one at a time.");
}

TEST(ImporterFor, RefusesTheWrongKindBeforeParsing) {
  const Bytes zip = writeZip({{"a.md", bytesOf("x")}});
  EXPECT_TRUE(raisesAppError(
      [&] {
        // The message has to name both the kind found and the kind wanted, and point to the choice
        // that would fit a ZIP.
        importerFor("jex", {{"notes.zip", zip}}, i18n::Language::En);
      },
      "UnsupportedFormatError",
      "“notes.zip”: this is a ZIP archive, but a Joplin export (.jex) is needed. If it contains Markdown files, "
      "use “Markdown (.zip)”."));
  EXPECT_TRUE(raisesAppError(
      [&] {
        // The byte 0xFF occurs nowhere in valid UTF-8. The root tag is that of an ENEX file, so
        // the error expected is about the encoding and not about the kind.
        importerFor("enex", {{"a.enex", bytesOf("<en-export>\xff</en-export>")}}, i18n::Language::En);
      },
      "MalformedDataError", "invalid UTF-8"));
  const ImportBundle enex = importerFor(
      "enex", {{"Trip.ENEX", bytesOf("<en-export><note><title>x</title></note></en-export>")}}, i18n::Language::En);
  // The notebook takes the file's name without its extension, here written in upper case.
  EXPECT_EQ(enex.notebooks.at(0).title, "Trip");
  // Loose Markdown is never sniffed: each file keeps its own name as its path.
  const ImportBundle md =
      importerFor("md", {{"one.md", bytesOf("![](p.png)")}, {"p.png", bytesOf("\x89PNG")}}, i18n::Language::En);
  // The picture does not become a note; the link to it is rewritten to `:/` plus the resource's
  // key, which is the file's name.
  ASSERT_EQ(md.notes.size(), 1u);
  EXPECT_EQ(md.notes[0].body, "![](:/p.png)");
}

TEST(ImporterFor, LooseFilesSharingANameAreNotesOfTheirOwn) {
  // As from `import md a/note.md b/note.md c/note.md`: only the file names arrive.
  const ImportBundle md = importerFor(
      "md", {{"note.md", bytesOf("from a")}, {"note.md", bytesOf("from b")}, {"note.md", bytesOf("from c")}},
      i18n::Language::En);
  ASSERT_EQ(md.notes.size(), 3u);
  // A set drops duplicates, so three entries at the end prove that the three keys differ although
  // the titles are equal.
  std::set<std::string> keys;
  for (const BundleNote& note : md.notes) {
    EXPECT_EQ(note.title, "note");
    keys.insert(note.key);
  }
  EXPECT_EQ(keys.size(), 3u);
  // Notes come in the order of the files, so each text can be checked by its index.
  EXPECT_EQ(md.notes[0].body, "from a");
  EXPECT_EQ(md.notes[1].body, "from b");
  EXPECT_EQ(md.notes[2].body, "from c");
}

// The heading over the tasks is not in the source file; the importer adds it, so it follows the
// language passed in.
TEST(ImporterFor, EnexTextsAddedToNotesAreInTheImportLanguage) {
  const Bytes enex = bytesOf(
      "<en-export><note><title>x</title><task><title>t</title><taskStatus>open</taskStatus></task></note></en-export>");
  EXPECT_EQ(importerFor("enex", {{"a.enex", enex}}, i18n::Language::Ru).notes.at(0).body, "## Задачи\n\n- [ ] t");
}

TEST(RunImport, JexIntoARealVault) {
  RepoHost h;
  Reads reads;
  // One item of each supported type: a notebook, two notes, a picture with its content, a tag and
  // the link that ties it to the first note. "Other" has no parent notebook.
  reads.files["tok"] = tarOf({
      {"nb.md", bytesOf(jexItem("Folder", "", {{"id", "nb"}, {"type_", "2"}}))},
      {"n1.md",
       bytesOf(jexItem("Note", "![p](:/r1) and [other](:/n2)", {{"id", "n1"}, {"parent_id", "nb"}, {"type_", "1"}}))},
      {"n2.md", bytesOf(jexItem("Other", "", {{"id", "n2"}, {"type_", "1"}}))},
      {"r1.md", bytesOf(jexItem("p.png", "", {{"id", "r1"}, {"mime", "image/png"}, {"type_", "4"}}))},
      {"resources/r1.png", bytesOf("\x89PNG data")},
      {"t1.md", bytesOf(jexItem("Tag", "", {{"id", "t1"}, {"type_", "5"}}))},
      {"l1.md", bytesOf(jexItem("", "", {{"id", "l1"}, {"note_id", "n1"}, {"tag_id", "t1"}, {"type_", "6"}}))},
  });
  ImportRequest request = requestFor("jex", {{"tok", "export.jex", reads.files["tok"].size()}}, reads, h.repo.get());
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  // Keeps a reference to the local vector, which therefore has to live until `runImport` returns.
  request.progress = [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); };
  const ImportOutcome outcome = runImport(request);

  EXPECT_EQ(outcome.title, "Import from Joplin 3/1/2024");
  EXPECT_EQ(outcome.result.notes, 2);
  // "Folder" and the new root notebook make two.
  EXPECT_EQ(outcome.result.notebooks, 2);
  EXPECT_EQ(outcome.result.resources, 1);
  EXPECT_EQ(outcome.result.tags, 1);
  // Only the ends are fixed: the first call reports nothing done, the last one everything. Calls
  // in between are not checked.
  EXPECT_EQ(progress.front(), std::make_pair(std::int64_t{0}, std::int64_t{3}));
  EXPECT_EQ(progress.back(), std::make_pair(std::int64_t{3}, std::int64_t{3}));

  std::map<std::string, Item> notes;
  // Keyed by title because the vault's ids are not known beforehand. The map's key is copied from
  // the title before the note itself is moved into the value.
  for (Item& note : h.store->listCurrent(ItemType::Note)) notes.emplace(note.title, std::move(note));
  const std::vector<Item> resources = h.store->listCurrent(ItemType::Resource);
  ASSERT_EQ(resources.size(), 1u);
  // The archive's links `:/r1` and `:/n2` must now carry the ids that the vault gave to the
  // picture and to the other note.
  EXPECT_EQ(notes.at("Note").body, "![p](:/" + resources[0].id + ") and [other](:/" + notes.at("Other").id + ")");
  const auto data = h.repo->getAttachmentData(resources[0].id);
  ASSERT_TRUE(data && data->data);
  EXPECT_EQ(*data->data, bytesOf("\x89PNG data"));
}

// The rows cover an ENEX file with no notes and a lone picture taken as Markdown, the latter in
// both languages.
TEST(RunImport, FindingNoNotesCreatesNothingAndSaysSo) {
  struct Row {
    const char* kind;
    const char* name;
    const char* content;
    i18n::Language language;
    const char* expected;
  } rows[] = {
      {"enex", "empty.enex", "<?xml version=\"1.0\"?><en-export></en-export>", i18n::Language::En,
       "no notes found in empty.enex"},
      {"md", "photo.png", "\x89PNG\r\n\x1a\n", i18n::Language::En, "no notes found in photo.png"},
      {"md", "photo.png", "\x89PNG\r\n\x1a\n", i18n::Language::Ru, "в photo.png не найдено ни одной заметки"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh vault for each row, so leftovers of one row cannot hide in or spoil the counts of
    // the next.
    RepoHost h;
    Reads reads;
    reads.files["tok"] = bytesOf(row.content);
    ImportRequest request = requestFor(row.kind, {{"tok", row.name, reads.files["tok"].size()}}, reads, h.repo.get());
    request.language = row.language;
    EXPECT_APP_ERROR(runImport(request), AppError, row.expected);
    // Zero means that not even the root notebook was made; the blob list below shows the same for
    // the picture.
    EXPECT_EQ(h.liveItems(), 0u);
    EXPECT_TRUE(h.bridge.blobs().list().empty());
  }
}

TEST(RunImport, AFailedImportLeavesNoItemsAndNoBlobs) {
  RepoHost h;
  Reads reads;
  reads.files["tok"] = writeZip({{"a/n1.md", bytesOf("![](p.png)")},
                                 {"a/n2.md", bytesOf("![](q.png)")},
                                 {"a/p.png", bytesOf("P")},
                                 {"a/q.png", bytesOf("Q")}});
  // The fourth item written (root, notebook "a", two resources, ...) fails inside the one transaction.
  h.faults.failNth("db_execute", 4, "INSERT INTO items");
  // By the fourth insert the root, notebook "a" and the first picture have been written, so the
  // failure leaves real work to undo.
  EXPECT_TRUE(raisesAppError(
      [&] {
        runImport(requestFor("mdzip", {{"tok", "vault.zip", reads.files["tok"].size()}}, reads, h.repo.get()));
      },
      "StorageIoError", "disk I/O error"));
  // Proves that the run broke at the planned insert. Without this, an import that stopped before
  // writing would pass the two checks below as well.
  EXPECT_TRUE(h.faults.fired());
  EXPECT_EQ(h.liveItems(), 0u);
  EXPECT_TRUE(h.bridge.blobs().list().empty());
}

}  // namespace
}  // namespace kn::core

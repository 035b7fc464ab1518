/*
 * Checks that a bundle turns into notebooks, tags, resources and notes, and that a failed import
 * leaves the store and the blobs as they were. A table of bodies exercises the link rewriter
 * alone; the other tests build a bundle, pass it to importBundle on a fresh RepoHost and read the
 * outcome back through the repository, the store and the blob list. The failure tests need a fixed
 * order: record rows and blobs, arm a fault, import, confirm that the fault fired, then compare. A
 * fault armed earlier could hit the setup instead of the import.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/repo/bundle_links.h"
#include "core/repo/repo_test_support.h"
#include "core/repo/repository.h"
#include "testing/app_error_matcher.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using namespace repo_test;

// ---- link rewriting

struct LinkRow {
  const char* name;
  std::string body;
  std::string expected;
};

class BundleLinks : public ::testing::TestWithParam<LinkRow> {};

TEST_P(BundleLinks, Rewrite) {
  // The keys are picked to collide: "ab" is a prefix of "abc", so ":/abc" must become ":/ID-ABC"
  // and not ":/ID-ABc". "x/y" shows that a key may itself hold a slash.
  const std::map<std::string, std::string> ids{{"ab", "ID-AB"}, {"abc", "ID-ABC"}, {"x/y", "ID-XY"}};
  EXPECT_EQ(BundleLinkRewriter(ids).rewrite(GetParam().body), GetParam().expected);
}

// A key is matched right after ":/" with no check of what follows it, so ":/abcd" takes "abc" and
// keeps the "d". Text that is merely the start of a key, such as ":/a", is no match and stays.
INSTANTIATE_TEST_SUITE_P(Rows, BundleLinks,
                         ::testing::Values(LinkRow{"LongestKeyWins", "see :/ab and :/abc", "see :/ID-AB and :/ID-ABC"},
                                           LinkRow{"KeyAsPrefixOfText", "[f](:/abcd)", "[f](:/ID-ABCd)"},
                                           LinkRow{"UnknownKeyStays", ":/zz :/a", ":/zz :/a"},
                                           LinkRow{"AdjacentLinks", ":/ab:/x/y", ":/ID-AB:/ID-XY"},
                                           LinkRow{"LinkAtTheEnd", "end :/", "end :/"},
                                           LinkRow{"NoLinks", "plain text", "plain text"}),
                         kn::testing::RowName());

TEST(BundleLinksEmpty, AnEmptyMapLeavesTheBody) {
  const std::map<std::string, std::string> none;
  EXPECT_EQ(BundleLinkRewriter(none).rewrite(":/ab"), ":/ab");
}

// ---- importing

ImportBundle sampleBundle() {
  // With no tags in the store beforehand this bundle makes nine items: a root, three notebooks,
  // two tags, one resource and two notes. Adding to it shifts the insert numbers at which
  // ImportRollback fails.
  ImportBundle bundle;
  bundle.warnings = {"from the importer"};
  // importBundle gives ids to all notebooks before it inserts the first of them, so a parent could
  // also stand after its child. A parent key that matches none falls back to the root.
  bundle.notebooks = {{"nb-parent", std::nullopt, "Parent"},
                      {"nb-child", std::string("nb-parent"), "Child"},
                      {"nb-lost", std::string("no-such-key"), "Lost"}};
  // The blank name is dropped before the tag finder sees it, so "t-blank" gets no id and a note
  // that names it just goes without.
  bundle.tags = {{"t-work", "work"}, {"t-new", " Новый "}, {"t-blank", "  "}};
  bundle.resources = {{"res-1", Bytes(2000, 7), "image/png", "pic.png"}};
  // The two notes link to each other, which works because note ids are handed out before any body
  // is rewritten. "t-?" names no tag of the bundle and is skipped. The second note has no times
  // and gets the import's.
  bundle.notes = {
      {"n1",
       "First",
       "see :/n2 and ![pic](:/res-1)",
       std::string("nb-child"),
       {"t-work", "t-new", "t-blank", "t-?"},
       1600000000000,
       1600000000500},
      {"n2", "Second", "back to :/n1", std::nullopt, {}, std::nullopt, std::nullopt},
  };
  return bundle;
}

TEST(Import, ABundleLandsUnderANewRootWithLinksRewritten) {
  RepoHost h;
  // Made first so that the bundle's "work" finds a tag to match despite its case; its id is
  // compared below.
  const Item existingWork = h.repo->ensureTag("Work");
  const ImportResult result = h.repo->importBundle(sampleBundle(), "Imported");
  EXPECT_EQ(result.notes, 2);
  EXPECT_EQ(result.notebooks, 4);
  EXPECT_EQ(result.resources, 1);
  EXPECT_EQ(result.tags, 1);  // "work" matched the existing Work
  EXPECT_EQ(result.warnings, std::vector<std::string>{"from the importer"});

  const std::vector<NotebookNode> tree = h.repo->notebookTree();
  ASSERT_EQ(tree.size(), 1u);
  const NotebookNode& root = tree[0];
  EXPECT_EQ(root.notebook.title, "Imported");
  EXPECT_EQ(result.rootId, root.notebook.id);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].notebook.title, "Lost");  // unknown parent key: under the root
  EXPECT_EQ(root.children[1].notebook.title, "Parent");
  ASSERT_EQ(root.children[1].children.size(), 1u);
  const Item child = root.children[1].children[0].notebook;
  EXPECT_EQ(child.title, "Child");

  std::vector<NoteSummary> notes = h.repo->listNotes();
  ASSERT_EQ(notes.size(), 2u);
  const Item first = *h.repo->get(notes[0].title == "First" ? notes[0].id : notes[1].id);
  const Item second = *h.repo->get(notes[0].title == "First" ? notes[1].id : notes[0].id);
  EXPECT_EQ(first.notebookId, child.id);
  EXPECT_EQ(second.notebookId, root.notebook.id);
  EXPECT_EQ(first.createdAt, 1600000000000);
  EXPECT_EQ(first.updatedAt, 1600000000500);
  EXPECT_EQ(second.createdAt, kT0);

  const std::vector<Item> resources = h.store->listCurrent(ItemType::Resource);
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(first.body, "see :/" + second.id + " and ![pic](:/" + resources[0].id + ")");
  EXPECT_EQ(second.body, "back to :/" + first.id);
  EXPECT_EQ(*h.repo->getAttachmentData(resources[0].id)->data, Bytes(2000, 7));
  EXPECT_EQ(resources[0].filename, "pic.png");

  const std::vector<Item> tags = h.repo->listTags();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[1].name, "Новый");
  EXPECT_EQ(first.tagIds, normalisedTagIds({existingWork.id, tags[1].id}));

  // Equal counts mean that each stored item still has a change to send. Imported notes bypass
  // insertTx and bring their own PendingChange, so leaving it out there would show here.
  EXPECT_EQ(h.store->listPendingIds().size(), h.store->list().size());
  EXPECT_FALSE(h.repo->isBlobHeld(resources[0].blobId));
}

// An archive's attachments come in unread: each is read once, while it is stored, and
// one refused by its size is never read at all.
TEST(Import, ResourcesReadWhenStoredAreReadOnceAndOnlyWhenKept) {
  RepoHost h;
  // Plain ints suffice: with one accepted attachment forEachInParallel starts no extra thread,
  // since its loop runs from 1 to below min(1, 8). The readers capture by reference, so the
  // bundle's copy inside importBundle counts in these same variables.
  int lateReads = 0;
  int hugeReads = 0;
  ImportBundle bundle;
  // The limits are checked against the size declared here, before any read, so one byte over is
  // refused from the number alone. For a kept resource the stored size comes from the bytes read.
  bundle.resources = {{.key = "late",
                       .mime = "text/plain",
                       .filename = "late.txt",
                       .read =
                           [&] {
                             ++lateReads;
                             return Bytes(3000, 9);
                           },
                       .size = 3000},
                      {.key = "huge",
                       .mime = "video/mp4",
                       .filename = "huge.mp4",
                       .read =
                           [&] {
                             ++hugeReads;
                             return Bytes();
                           },
                       .size = maxImportAttachmentBytes + 1}};
  bundle.notes = {{"n", "N", "[a](:/late) [b](:/huge)", std::nullopt, {}, std::nullopt, std::nullopt}};
  const ImportResult result = h.repo->importBundle(bundle, "Import");
  EXPECT_EQ(result.resources, 1);
  EXPECT_EQ(lateReads, 1);
  EXPECT_EQ(hugeReads, 0);
  const std::vector<Item> resources = h.store->listCurrent(ItemType::Resource);
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].size, 3000);
  EXPECT_EQ(*h.repo->getAttachmentData(resources[0].id)->data, Bytes(3000, 9));
  EXPECT_EQ(h.repo->listNotes()[0].preview, "[a](:/" + resources[0].id + ") [b](:/huge)");
}

TEST(Import, OversizedAttachmentsAreSkippedOrKeptLocal) {
  RepoHost h;
  ImportBundle bundle;
  // The first is over the import limit and is dropped. The second is one byte over the sync limit,
  // 10485761 against 10485760, so it is stored with a warning.
  bundle.resources = {{"huge", Bytes(60000000, 1), "video/mp4", "huge.mp4"},
                      {"big", Bytes(maxAttachmentBytes + 1, 2), "application/zip", "big.zip"}};
  bundle.notes = {{"n", "N", "[a](:/huge) [b](:/big)", std::nullopt, {}, std::nullopt, std::nullopt}};
  const ImportResult result = h.repo->importBundle(bundle, "Import");
  EXPECT_EQ(result.resources, 1);
  EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                 "attachment too large, skipped: huge.mp4",
                                 "attachment over 10485760 bytes stays on this device only (not synced): big.zip"}));
  const std::vector<Item> resources = h.store->listCurrent(ItemType::Resource);
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].size, maxAttachmentBytes + 1);
  EXPECT_EQ(h.repo->listNotes()[0].preview, "[a](:/huge) [b](:/" + resources[0].id + ")");
  // importBundle takes the bundle by value and empties the bodies of its own copy, so the same
  // bundle can be imported again.
  EXPECT_EQ(h.repo->importBundle(bundle, "Импорт", i18n::Language::Ru).warnings,
            (std::vector<std::string>{"вложение слишком большое, пропущено: huge.mp4",
                                      "вложение больше 10485760 байт остаётся только на этом устройстве (не "
                                      "синхронизируется): big.zip"}));
}

// Bodies far beyond what a sync sends come in as text attachments of their notes, so that
// no note holds them; beyond the attachment limit they are skipped. Other notes keep theirs.
TEST(Import, OversizedBodiesBecomeTextAttachmentsOrAreSkipped) {
  RepoHost h;
  // One byte over: a body of exactly maxImportNoteBodyBytes stays in its note, as the import
  // compares with <=.
  const std::string large(static_cast<std::size_t>(maxImportNoteBodyBytes) + 1, 'a');
  ImportBundle bundle;
  bundle.notes = {{"small", "Small", "kept", std::nullopt, {}, std::nullopt, std::nullopt},
                  {"large", "Log", large, std::nullopt, {}, std::nullopt, std::nullopt},
                  {"huge",
                   "Dump",
                   std::string(static_cast<std::size_t>(maxImportAttachmentBytes) + 1, 'b'),
                   std::nullopt,
                   {},
                   std::nullopt,
                   std::nullopt}};
  const ImportResult result = h.repo->importBundle(bundle, "Import");
  EXPECT_EQ(result.notes, 3);
  EXPECT_EQ(result.resources, 1);
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{"note “Log”: its text of 4 MB is imported as the attachment Log.md",
                                      "note “Dump”: its text of 50 MB is too large and was skipped"}));

  const std::vector<Item> resources = h.store->listCurrent(ItemType::Resource);
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].filename, "Log.md");
  EXPECT_EQ(resources[0].mime, "text/markdown");
  const Bytes data = *h.repo->getAttachmentData(resources[0].id)->data;
  EXPECT_EQ(std::string(data.begin(), data.end()), large);
  std::map<std::string, std::string> bodies;
  for (const NoteSummary& note : h.repo->listNotes()) bodies[note.title] = h.repo->get(note.id)->body;
  // The link in "Log" is first written with a fresh key and then passes through the rewriter like
  // other links, which is how it comes to name the resource's id.
  EXPECT_EQ(bodies, (std::map<std::string, std::string>{
                        {"Small", "kept"}, {"Log", "[Log.md](:/" + resources[0].id + ")"}, {"Dump", ""}}));
  EXPECT_EQ(h.repo->importBundle(bundle, "Импорт", i18n::Language::Ru).warnings,
            (std::vector<std::string>{"заметка «Log»: её текст размером 4 МБ импортирован как вложение Log.md",
                                      "заметка «Dump»: её текст размером 50 МБ слишком велик и пропущен"}));
}

// A database failure at any point inside the transaction leaves no item and no blob of
// the import behind; a blob that was there before stays.
class ImportRollback : public ::testing::TestWithParam<int> {};

TEST_P(ImportRollback, LeavesNothingBehind) {
  RepoHost h;
  const Item before = h.repo->addAttachment(Bytes(2000, 7));  // the same content as the bundle's resource
  ImportBundle bundle = sampleBundle();
  // These bytes are new to the blob store, so the import writes them and has to remove them again.
  // The blob of res-1 is found there already and is not recorded as written, which is what spares
  // it in the cleanup.
  bundle.resources.push_back({"res-2", Bytes(3000, 8), "text/plain", "b.txt"});
  const std::vector<std::string> blobsBefore = h.bridge.blobs().list();
  const std::size_t rowsBefore = h.store->list().size();

  // The inserts run in this order: 1 the root, 2 to 4 the notebooks, 5 and 6 the tags, 7 and 8 the
  // resources, 9 and 10 the notes. A change to the bundle or to that order moves the rows that the
  // parameters hit.
  h.faults.failNth("db_execute", GetParam(), "INSERT INTO items");
  EXPECT_APP_ERROR(h.repo->importBundle(bundle, "Imported"), StorageIoError, "disk I/O error");
  ASSERT_TRUE(h.faults.fired());
  EXPECT_EQ(h.store->list().size(), rowsBefore);
  EXPECT_EQ(h.bridge.blobs().list(), blobsBefore);
  EXPECT_TRUE(h.repo->getAttachmentData(before.id)->data.has_value());
  EXPECT_FALSE(h.repo->isBlobHeld(before.blobId));
}

// The root, a notebook, a tag, a resource and the last note.
INSTANTIATE_TEST_SUITE_P(Rows, ImportRollback, ::testing::Values(1, 2, 5, 7, 10),
                         [](const auto& row) { return "FailingInsert" + std::to_string(row.param); });

// An import far larger than its page cache writes pages to the log before it commits;
// a failure at its very last insert still leaves the vault as it was.
TEST(Import, AnImportLargerThanItsPageCacheStillRollsBackWhole) {
  RepoHost h;
  h.repo->importBundle(sampleBundle(), "Earlier");
  const std::size_t rowsBefore = h.store->list().size();
  ImportBundle bundle;
  // 3000 bodies of 4000 bytes make 12,000,000 bytes, well over the 8 MiB (8,388,608 bytes) page
  // cache that the import sets.
  constexpr int kNotes = 3000;
  for (int i = 0; i < kNotes; ++i)
    bundle.notes.push_back({"n" + std::to_string(i),
                            "Note " + std::to_string(i),
                            std::string(4000, static_cast<char>('a' + i % 26)),
                            std::nullopt,
                            {},
                            std::nullopt,
                            std::nullopt});
  const std::filesystem::path wal = h.t.host.config().dataDir / "kestrelnote.db-wal";
  h.faults.failNth("db_execute", kNotes + 1, "INSERT INTO items");  // the root, then every note
  EXPECT_APP_ERROR(h.repo->importBundle(bundle, "Large"), StorageIoError, "disk I/O error");
  ASSERT_TRUE(h.faults.fired());
  // 12u << 20 is 12,582,912 bytes, more than the cache holds, so a log this long shows that pages
  // were written before any commit. It can be measured after the failure because the rollback does
  // not shorten the file.
  EXPECT_GT(std::filesystem::file_size(wal), 12u << 20) << "the pages never left the cache";
  EXPECT_EQ(h.store->list().size(), rowsBefore);
  // The failed import must not block a retry. This one adds 3000 notes and their root.
  EXPECT_EQ(h.repo->importBundle(bundle, "Large").notes, kNotes);
  EXPECT_EQ(h.store->list().size(), rowsBefore + kNotes + 1);
}

// Many attachments, every fifth with the bytes of the one before: each resource gets its
// own bytes back and equal bytes share one blob, however the writes interleave.
ImportBundle manyAttachments() {
  ImportBundle bundle;
  std::string body;
  for (int i = 0; i < 40; ++i) {
    // i = 4 takes content 3, i = 9 takes 8, and so on up to 39, which takes 38: 8 repeats among
    // 40, so 32 distinct contents.
    const int content = i % 5 == 4 ? i - 1 : i;
    const std::string key = std::string("r").append(std::to_string(i));
    bundle.resources.push_back({key, Bytes(100 + content, static_cast<std::uint8_t>(content)), "text/plain", "f.txt"});
    body.append(" :/").append(key);
  }
  bundle.notes = {{"n", "N", body, std::nullopt, {}, std::nullopt, std::nullopt}};
  return bundle;
}

TEST(Import, ManyAttachmentsEachKeepTheirBytes) {
  RepoHost h;
  const ImportResult result = h.repo->importBundle(manyAttachments(), "Import");
  EXPECT_EQ(result.resources, 40);
  EXPECT_EQ(h.bridge.blobs().list().size(), 32u);
  const Item note = *h.repo->get(h.repo->listNotes().at(0).id);
  std::size_t at = 0;
  for (int i = 0; i < 40; ++i) {
    // Each search starts right after the previous ":/", and the 36 characters that follow are the
    // id. Links keep the order of the keys in the body, so link i belongs to resource i.
    at = note.body.find(":/", at) + 2;
    const std::string id = note.body.substr(at, 36);
    const int content = i % 5 == 4 ? i - 1 : i;
    EXPECT_EQ(*h.repo->getAttachmentData(id)->data, Bytes(100 + content, static_cast<std::uint8_t>(content))) << i;
  }
}

TEST(Import, AFailedBlobWriteAmongManyLeavesNoBlobOfTheImport) {
  RepoHost h;
  const Item before = h.repo->addAttachment(Bytes(100, 0));  // the first attachment's bytes
  const std::vector<std::string> blobsBefore = h.bridge.blobs().list();
  const std::size_t rowsBefore = h.store->list().size();
  // The first content is stored already and is not put again, but the other 31 are, so a twelfth
  // put does come. With up to eight writers at once, which attachment it hits can vary, so the
  // checks below name none.
  h.faults.failNth("blob_put", 12);
  EXPECT_APP_ERROR(h.repo->importBundle(manyAttachments(), "Import"), StorageIoError, "disk I/O error");
  ASSERT_TRUE(h.faults.fired());
  EXPECT_EQ(h.store->list().size(), rowsBefore);
  EXPECT_EQ(h.bridge.blobs().list(), blobsBefore);
  EXPECT_FALSE(h.repo->isBlobHeld(before.blobId));
}

}  // namespace
}  // namespace kn::core

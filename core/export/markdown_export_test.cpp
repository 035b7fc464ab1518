/*
 * Checks the Markdown export at two levels. The first tests feed buildMarkdownExport hand-made
 * items and a callback that stands for the blob store, so paths, links, front matter and counts
 * can be compared exactly. The later ones fill a real vault through its repository, run
 * exportMarkdownZip, and read the archive back with the importer or the ZIP reader. Each test
 * builds its own input or vault, so nothing carries over between them. The order of the files is
 * part of what is asserted: attachments first, then notes by creation time and id.
 */
#include "core/export/markdown_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/import/import_pipeline.h"
#include "core/import/markdown_reader.h"
#include "core/import/zip_archive.h"
#include "core/repo/repo_test_support.h"

namespace kn::core {
namespace {

using repo_test::kT0;
using repo_test::RepoHost;
using ::testing::ElementsAre;

// `at` becomes the creation time, in milliseconds since 1970. The ids are fixed by the caller so
// that parents and notes can refer to them before anything is built.
Item notebook(const std::string& id, const std::string& title, std::optional<std::string> parent, std::int64_t at) {
  Item item = newNotebook({.parentId = std::move(parent), .title = title}, {.id = id, .now = at});
  return item;
}

// Tag ids are passed through as given, so a test can name a tag that is not in the input.
Item note(const std::string& id, const std::string& title, std::optional<std::string> notebookId,
          const std::string& body, std::int64_t at, std::vector<ItemId> tags = {}) {
  return newNote({.notebookId = std::move(notebookId), .title = title, .body = body, .tagIds = std::move(tags)},
                 {.id = id, .now = at});
}

// All resources made here share one blob id. That does no harm, because the tests that use them
// supply the data by resource id and open no blob.
Item resource(const std::string& id, const std::string& filename, const std::string& mime) {
  return newResource({.blobId = std::string(64, 'a'), .mime = mime, .size = 1, .filename = filename}, {.id = id});
}

std::string text(const ExportFile& file) { return std::string(file.data.begin(), file.data.end()); }

// Keeps the order of the files, which lets ElementsAre check the sequence as well as the names.
std::vector<std::string> paths(const std::vector<ExportFile>& files) {
  std::vector<std::string> out;
  for (const ExportFile& file : files) out.push_back(file.path);
  return out;
}

// The last row is about the length limit: 99 letters plus an emoji of two UTF-16 units make 101,
// over the limit of 100, and the emoji is dropped whole rather than cut into half a surrogate
// pair. In "x\ty\x7f" the control characters become "_" before trimming could remove them.
TEST(SafeFileName, Rows) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a/b: c?", "a_b_ c_"}, {"", "Untitled"},   {"  . . ", "Untitled"},
      {"x\ty\x7f", "x_y_"},   {"end... ", "end"}, {std::string(99, 'a') + "😀", std::string(99, 'a')}};
  for (const auto& [in, out] : rows) EXPECT_EQ(safeFileName(in), out) << in;
}

TEST(MarkdownExport, FoldersNamesLinksAndFrontMatter) {
  ExportInput input;
  // "Work" and "work" differ only in case, "B" is older than its parent "A", and "Gone" names a
  // parent that is not in the input. Notebooks without notes produce no file, so only "Work" and
  // "A/B" show up in the paths below.
  input.notebooks = {notebook("nb-work", "Work", {}, 1),
                     notebook("nb-work2", "work", {}, 2),
                     notebook("nb-a", "A", {}, 3),
                     notebook("nb-b", "B", "nb-a", 0),
                     notebook("nb-res", "_resources", {}, 5),
                     notebook("nb-odd", "a/b: c?", {}, 6),
                     notebook("nb-gone", "Gone", "nb-missing", 7)};
  // The tag with quotes needs escaping in the front matter. It also comes first both here and in
  // the note's tag ids, so finding "alpha" ahead of it in the output shows that the names are
  // sorted.
  const Item tagQuote = newTag({.name = "say \"hi\""}, {.id = "tag-q"});
  const Item tagPlain = newTag({.name = "alpha"}, {.id = "tag-a"});
  input.tags = {tagQuote, tagPlain};
  input.resources = {resource("res-p", "p.png", "image/png"), resource("res-my", "My (1).png", "image/png"),
                     resource("res-lost", "lost.pdf", "application/pdf"), resource("res-bare", "", "image/jpeg"),
                     resource("res-bad", "bad.pdf", "application/pdf")};
  // n1 and n2 share title and folder, which forces a numbered file name. n3 lies two folders deep
  // and mixes links that can be rewritten with two that cannot. n4 has neither title nor notebook,
  // and its second ":/res-p" directly follows a letter.
  input.notes = {note("n1", "Plan", "nb-work", "first", 10, {"tag-q", "tag-a", "tag-unknown"}),
                 note("n2", "Plan", "nb-work", "second", 11),
                 note("n3", "Deep", "nb-b", "![](:/res-p) [x](:/res-my) [l](:/res-lost) :/res-p [b](:/res-bad)", 12),
                 note("n4", "", std::nullopt, "a(:/res-bare) b:/res-p", 13)};
  // Covers the three outcomes the exporter must tell apart: no value for a blob that is not here,
  // a throw for one that does not open, and data otherwise. The data is the resource's own id, so
  // a file's content reveals which resource it came from.
  input.getResourceData = [](const Item& r) -> std::optional<Bytes> {
    if (r.id == "res-lost") return std::nullopt;
    if (r.id == "res-bad") throw AppError("blob authentication failed");
    return Bytes(r.id.begin(), r.id.end());
  };
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  const MarkdownExport built =
      buildMarkdownExport(input, [&](std::int64_t d, std::int64_t t) { progress.emplace_back(d, t); });
  const std::vector<ExportFile>& files = built.files;

  // The resource without a file name is called by its id, with the extension taken from its MIME
  // type. The untitled note without a notebook lands at the root of the archive.
  EXPECT_THAT(paths(files), ElementsAre("_resources/p.png", "_resources/My (1).png", "_resources/res-bare.jpg",
                                        "Work/Plan.md", "Work/Plan (2).md", "A/B/Deep.md", "Untitled.md"));
  EXPECT_EQ(built.skipped.notOnDevice, 1);  // lost.pdf
  EXPECT_EQ(built.skipped.unreadable, 1);   // bad.pdf
  // lost.pdf and bad.pdf count, written or not
  EXPECT_EQ(progress.back(), std::make_pair(std::int64_t{9}, std::int64_t{9}));
  EXPECT_EQ(text(files[0]), "res-p");
  // The creation time 10 is printed as 10 ms after the epoch. The unknown tag id is dropped
  // without leaving an empty entry.
  EXPECT_EQ(text(files[3]),
            "---\ntitle: \"Plan\"\ncreated: 1970-01-01T00:00:00.010Z\nupdated: 1970-01-01T00:00:00.010Z\n"
            "tags:\n  - \"alpha\"\n  - \"say \\\"hi\\\"\"\n---\n\nfirst");
  // A note without tags has no "tags:" key at all, rather than an empty list.
  EXPECT_EQ(text(files[4]).find("tags:"), std::string::npos);
  // From A/B/ the way to the root is "../../". Spaces and parentheses are percent-encoded, since a
  // bare ")" in the name would end the Markdown link early. The two attachments left out keep
  // their ":/id" form.
  EXPECT_TRUE(
      text(files[5]).ends_with("\n\n![](../../_resources/p.png) [x](../../_resources/My%20%281%29.png) [l](:/res-lost) "
                               "../../_resources/p.png [b](:/res-bad)"));
  // The note sits at the root, so its link has no "../". The ":/res-p" after the letter b is
  // ordinary text and stays as it is.
  EXPECT_TRUE(text(files[6]).ends_with("\n\na(_resources/res-bare.jpg) b:/res-p"));
}

TEST(MarkdownExport, FolderNamesWithoutClashes) {
  ExportInput input;
  // The root name "_resources" is taken by the attachments, so a notebook of that title has to
  // move to "_resources (2)". c1 and c2 name each other as parent; the export must still finish,
  // and it puts both at the root.
  input.notebooks = {notebook("nb-work", "Work", {}, 1),      notebook("nb-work2", "work", {}, 2),
                     notebook("nb-res", "_resources", {}, 3), notebook("nb-odd", "a/b: c?", {}, 4),
                     notebook("c1", "Loop1", "c2", 5),        notebook("c2", "Loop2", "c1", 6)};
  // One note per notebook makes every folder visible in the paths. All have the same time, which
  // leaves the order to the ids: "n-c1" comes before "n-nb-odd".
  for (const Item& nb : input.notebooks) input.notes.push_back(note("n-" + nb.id, "N", nb.id, "", 9));
  EXPECT_THAT(paths(buildMarkdownExport(input).files),
              ElementsAre("Loop1/N.md", "Loop2/N.md", "a_b_ c_/N.md", "_resources (2)/N.md", "Work/N.md",
                          "work (2)/N.md"));  // notes by creation, then id
}

// Everything a user keeps survives export then import, under one new root notebook.
TEST(MarkdownExport, RoundTripThroughARealVault) {
  RepoHost from;
  Repository& repo = *from.repo;
  const Item work = repo.createNotebook("Work");
  const Item projects = repo.createNotebook("Projects", work.id);
  const Item png = repo.addAttachment(Bytes{0x89, 'P', 'N', 'G', 1, 2, 3}, {.mime = "image/png", .filename = "p.png"});
  const Item pdf =
      repo.addAttachment(Bytes{'%', 'P', 'D', 'F'}, {.mime = "application/pdf", .filename = "Report (Q1).pdf"});
  // The clock moves before and after this note, so its times differ from those of the items around
  // it. Equal times after the import must then have come through the archive.
  from.time.advance(60000);
  Item first = repo.createNote({.notebookId = projects.id,
                                .title = "Plan: \"Q2\"",
                                .body = "Steps\n\n![p.png](:/" + png.id + ")\n[Report](:/" + pdf.id + ")"});
  // The returned item is kept because the times compared at the end are those after the tagging.
  first = repo.setNoteTags(first.id, {"Alpha", "beta/gamma"});
  from.time.advance(60000);
  repo.createNote({.notebookId = work.id, .title = "Plan: \"Q2\"", .body = "same title, other folder"});
  repo.createNote({.title = "Loose", .body = "no notebook"});
  const Item trashed = repo.createNote({.title = "Trashed", .body = "gone"});
  repo.moveToTrash(trashed.id);

  const MarkdownZip exported = exportMarkdownZip(*from.store, repo);
  EXPECT_EQ(exported.skipped.notOnDevice + exported.skipped.unreadable, 0);
  const Bytes& zip = exported.zip;

  RepoHost to;
  // The reader lambda captures `zip` by reference and returns a copy, so `exported` has to outlive
  // this call.
  const ImportOutcome outcome = runImport({.kind = "mdzip",
                                           .picked = {{"tok", "Kestrelnote.zip", zip.size()}},
                                           .read = [&](const std::string&) { return zip; },
                                           .repo = to.repo.get(),
                                           .now = [] { return kT0; },
                                           .yieldToUi = [] {},
                                           .progress = {}});
  EXPECT_TRUE(outcome.result.warnings.empty());
  // Three of the four notes arrive, as the trashed one is not exported.
  EXPECT_EQ(outcome.result.notes, 3);
  EXPECT_EQ(outcome.result.resources, 2);

  std::map<std::string, Item> notebooks;
  // Moving `nb` in the same call is fine: emplace only takes references, and the pair builds its
  // key from the title before its value takes over the item.
  for (Item& nb : to.store->listCurrent(ItemType::Notebook)) notebooks.emplace(nb.title, std::move(nb));
  // Work, Projects and the new root that the import puts above them.
  ASSERT_EQ(notebooks.size(), 3u);
  const Item& root = notebooks.at(outcome.title);
  EXPECT_EQ(root.parentId, std::nullopt);
  EXPECT_EQ(notebooks.at("Work").parentId, root.id);
  EXPECT_EQ(notebooks.at("Projects").parentId, notebooks.at("Work").id);

  std::map<std::string, Item> tags;
  for (Item& tag : to.store->listCurrent(ItemType::Tag)) tags.emplace(tag.id, std::move(tag));
  std::map<std::string, Item> resources;  // by file name
  for (Item& r : to.store->listCurrent(ItemType::Resource)) resources.emplace(r.filename, std::move(r));
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(*to.repo->getAttachmentData(resources.at("p.png").id)->data, (Bytes{0x89, 'P', 'N', 'G', 1, 2, 3}));
  EXPECT_EQ(resources.at("Report (Q1).pdf").mime, "application/pdf");

  std::map<std::pair<std::string, std::string>, Item> notes;  // by notebook title and note title
  for (Item& n : to.store->listCurrent(ItemType::Note)) {
    std::string place;
    // Stays empty when no notebook matches, in which case the lookups by notebook title below
    // fail.
    for (const auto& [title, nb] : notebooks)
      if (nb.id == n.notebookId) place = title;
    notes.emplace(std::pair{place, n.title}, std::move(n));
  }
  ASSERT_EQ(notes.size(), 3u);
  const Item& plan = notes.at({"Projects", "Plan: \"Q2\""});
  // The links must carry the ids the attachments have in the target vault, found here by file
  // name.
  EXPECT_EQ(plan.body, "Steps\n\n![p.png](:/" + resources.at("p.png").id + ")\n[Report](:/" +
                           resources.at("Report (Q1).pdf").id + ")");
  EXPECT_EQ(plan.createdAt, first.createdAt);
  EXPECT_EQ(plan.updatedAt, first.updatedAt);
  std::vector<std::string> tagNames;
  for (const ItemId& id : plan.tagIds) tagNames.push_back(tags.at(id).name);
  // Sorted because the order of a note's tag ids is not part of what is checked. The slash in
  // "beta/gamma" must survive, since a tag is not a file name.
  std::sort(tagNames.begin(), tagNames.end());
  EXPECT_THAT(tagNames, ElementsAre("Alpha", "beta/gamma"));
  EXPECT_EQ(notes.at({"Work", "Plan: \"Q2\""}).body, "same title, other folder");
  // A note from the root of the archive ends up directly in the import's root notebook.
  EXPECT_EQ(notes.at({outcome.title, "Loose"}).body, "no notebook");
}

// An export keeps a link that led nowhere as written; read back, it must not take the
// attachment of another note that happens to have the same file name.
TEST(MarkdownExport, ABrokenLinkStaysBrokenThroughARoundTrip) {
  RepoHost from;
  Repository& repo = *from.repo;
  const Item work = repo.createNotebook("Work");
  const Item photo = repo.addAttachment(Bytes{0x89, 'P', 'N', 'G'}, {.mime = "image/png", .filename = "photo.png"});
  repo.createNote({.notebookId = work.id, .title = "Trip", .body = "![](:/" + photo.id + ")"});
  repo.createNote({.notebookId = work.id, .title = "Broken", .body = "![](../pics/photo.png)"});

  // The bundle links to an attachment by its path in the archive. From Work/ the broken link
  // resolves to pics/photo.png, which is not there, although _resources/photo.png has the same
  // last part.
  const ImportBundle back = readMarkdownZip(exportMarkdownZip(*from.store, repo).zip, i18n::Language::En);

  std::map<std::string, std::string> bodies;
  for (const BundleNote& n : back.notes) bodies.emplace(n.title, n.body);
  EXPECT_EQ(bodies.at("Trip"), "![](:/_resources/photo.png)");
  EXPECT_EQ(bodies.at("Broken"), "![](../pics/photo.png)");
  EXPECT_THAT(back.warnings, ElementsAre("Work/Broken.md: attachment not found: ../pics/photo.png"));
}

// A blob not yet downloaded and one that does not open are both left out, counted apart.
TEST(MarkdownExport, CountsAttachmentsLeftOutOfARealVault) {
  RepoHost vault;
  Repository& repo = *vault.repo;
  const Item kept = repo.addAttachment(Bytes{1, 2, 3}, {.filename = "kept.bin"});
  const Item absent = repo.addAttachment(Bytes{4, 5, 6}, {.filename = "absent.bin"});
  const Item damaged = repo.addAttachment(Bytes{7, 8, 9}, {.filename = "damaged.bin"});
  repo.createNote(
      {.title = "All three", .body = "[a](:/" + kept.id + ") [b](:/" + absent.id + ") [c](:/" + damaged.id + ")"});
  // Only the blob goes; the resource item stays, as for an attachment that has not been downloaded
  // yet.
  vault.bridge.blobs().remove(absent.blobId);
  Bytes sealed = *vault.bridge.blobs().get(damaged.blobId);
  // Flipping the last byte leaves the length unchanged, so the blob is found but fails to open.
  sealed.back() ^= 0xFF;
  vault.bridge.blobs().remove(damaged.blobId);  // put keeps an existing blob
  vault.bridge.blobs().put(damaged.blobId, sealed);

  const MarkdownZip exported = exportMarkdownZip(*vault.store, repo);

  EXPECT_EQ(exported.skipped.notOnDevice, 1);
  EXPECT_EQ(exported.skipped.unreadable, 1);
  std::vector<std::string> names;
  for (const ZipFile& entry : readZip(exported.zip)) names.push_back(entry.name);
  // The note is exported even though two of its three attachments are missing.
  EXPECT_THAT(names, ElementsAre("_resources/kept.bin", "All three.md"));
}

}  // namespace
}  // namespace kn::core

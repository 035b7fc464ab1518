/*
 * Checks how the parameters of a note list turn into store queries, and what a list holds once it
 * has run against a test repository. Two table-driven suites call the rules directly: one compares
 * the notebook and tag filters used for listing with those used for searching, the other asks
 * which lists may be read in pages. The fixture further down runs queryList on a repository and
 * catches the early first page through a callback, so that a test can compare it with the final
 * answer.
 */
#include "ui/list/list_query.h"

#include <gtest/gtest.h>

#include "core/repo/repo_test_support.h"
#include "testing/row_name.h"

namespace kn::ui {
namespace {

using core::repo_test::RepoHost;

// The defaults describe a plain list: no query, search kept to the selection, default sort. A
// table row therefore spells out only the arguments up to the last one it changes.
ListParams params(Selection selection, std::string query = {}, bool everywhere = false, SortPref sort = {}) {
  return {.selection = std::move(selection), .query = std::move(query), .everywhere = everywhere, .sort = sort};
}

// The first notebook and tag are expected in the listing options, the second pair in the search
// filter. The two pairs differ where `everywhere` lifts the selection from the search.
struct FilterCase {
  const char* name;
  ListParams params;
  core::NotebookFilter notebook;
  std::optional<core::ItemId> tag;
  core::NotebookFilter searchNotebook;
  std::optional<core::ItemId> searchTag;
  // GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
  // messages instead of the raw bytes of the struct.
  friend void PrintTo(const FilterCase& row, std::ostream* os) { *os << row.name; }
};

class ListFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ListFilterTest, FollowsTheSelectionAndTheScope) {
  const FilterCase& c = GetParam();
  const core::NoteListOptions options = listNoteOptions(c.params);
  EXPECT_EQ(options.notebookId, c.notebook);
  EXPECT_EQ(options.tagId, c.tag);
  // The options ask for the whole list, so no row of the table may bring a limit with it.
  EXPECT_FALSE(options.limit.has_value());
  const core::SearchFilter filter = listSearchFilter(c.params);
  EXPECT_EQ(filter.notebookId, c.searchNotebook);
  EXPECT_EQ(filter.tagId, c.searchTag);
}

const core::NotebookFilter kAnyNotebook{};
const core::NotebookFilter kNotebookA{std::optional<core::ItemId>("a")};

// Each row carries a query, yet the listing filters follow the selection alone.
// `notebookEverywhere` still lists notebook a while its search spans any notebook, and
// `tagEverywhere` drops tag t from the search filter but not from the listing options.
INSTANTIATE_TEST_SUITE_P(Rules, ListFilterTest,
                         ::testing::Values(FilterCase{"allNotes", params(Selection::all(), "x"), kAnyNotebook,
                                                      std::nullopt, kAnyNotebook, std::nullopt},
                                           FilterCase{"notebook", params(Selection::notebook("a"), "x"), kNotebookA,
                                                      std::nullopt, kNotebookA, std::nullopt},
                                           FilterCase{"notebookEverywhere", params(Selection::notebook("a"), "x", true),
                                                      kNotebookA, std::nullopt, kAnyNotebook, std::nullopt},
                                           FilterCase{"tag", params(Selection::tag("t"), "x"), kAnyNotebook, "t",
                                                      kAnyNotebook, "t"},
                                           FilterCase{"tagEverywhere", params(Selection::tag("t"), "x", true),
                                                      kAnyNotebook, "t", kAnyNotebook, std::nullopt}),
                         kn::testing::RowName());

struct PageableCase {
  const char* name;
  ListParams params;
  bool pageable;
  friend void PrintTo(const PageableCase& row, std::ostream* os) { *os << row.name; }
};

class ListPageableTest : public ::testing::TestWithParam<PageableCase> {};

TEST_P(ListPageableTest, OnlyTheStoresOwnOrder) { EXPECT_EQ(listPageable(GetParam().params), GetParam().pageable); }

// A page is a true start of the list only while the list keeps the order in which the store reads
// it. Each false row changes one thing against `allNotes`, which shows that a tag, the trash, a
// query, another sort field or a reversed order is enough by itself to rule paging out.
INSTANTIATE_TEST_SUITE_P(
    Rules, ListPageableTest,
    ::testing::Values(PageableCase{"allNotes", params(Selection::all()), true},
                      PageableCase{"notebook", params(Selection::notebook("a")), true},
                      PageableCase{"tag", params(Selection::tag("t")), false},
                      PageableCase{"trash", params(Selection::trash()), false},
                      PageableCase{"search", params(Selection::all(), "soup"), false},
                      PageableCase{"byTitle", params(Selection::all(), {}, false, {.field = SortField::Title}), false},
                      PageableCase{"reversed", params(Selection::all(), {}, false, {.reverse = true}), false}),
    kn::testing::RowName());

class ListQueryTest : public ::testing::Test {
 protected:
  // The answer, and the first page handed before it if any.
  std::pair<std::shared_ptr<ListAnswer>, std::shared_ptr<ListAnswer>> run(const ListParams& p) {
    // Stays null when no page is handed over, which is how the tests tell the two cases apart. The
    // callback writes here by reference, so it may be called only while queryList is running.
    std::shared_ptr<ListAnswer> page;
    auto answer = queryList(*h.repo, p, [&](std::shared_ptr<ListAnswer> first) { page = std::move(first); });
    return {answer, page};
  }
  static std::vector<QString> ids(const ListAnswer& answer) {
    std::vector<QString> ids;
    for (const ListRow& row : answer.rows.all()) ids.push_back(row.id);
    return ids;
  }

  // GoogleTest builds a new fixture object for each test, so each test gets a RepoHost of its own.
  RepoHost h;
};

TEST_F(ListQueryTest, ALongListHandsItsFirstPageFirst) {
  // The two sizes lie on either side of the page size: one note short of a full page, and one note
  // more than it holds.
  const struct {
    int notes;
    bool page;
  } cases[] = {{static_cast<int>(kFirstPageRows) - 1, false}, {static_cast<int>(kFirstPageRows) + 1, true}};
  // Counts across both cases: the second round adds two notes to the kFirstPageRows - 1 already
  // stored instead of starting over.
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notes);
    for (; made < c.notes; ++made) h.repo->createNote({.title = "Note " + std::to_string(made)});
    const auto [answer, page] = run(params(Selection::all()));
    EXPECT_FALSE(answer->firstPage);
    EXPECT_EQ(answer->rows.size(), c.notes);
    // A mismatch ends the test here, before the page is dereferenced below.
    ASSERT_EQ(page != nullptr, c.page);
    if (!page) continue;
    EXPECT_TRUE(page->firstPage);
    EXPECT_EQ(page->rows.size(), kFirstPageRows);
    // The page is the start of the whole list, in its order.
    std::vector<QString> start = ids(*answer);
    start.resize(kFirstPageRows);
    EXPECT_EQ(ids(*page), start);
  }
  // Without a taker no page is read apart.
  EXPECT_EQ(queryList(*h.repo, params(Selection::all()))->rows.size(), made);
  // With a sort by title the same notes hand over no page, because the first titles are known only
  // after all of them have been compared.
  EXPECT_EQ(run(params(Selection::all(), {}, false, {.field = SortField::Title})).second, nullptr);
}

TEST_F(ListQueryTest, NamesTheSelectionAndSearchesInItOrEverywhere) {
  const core::Item notebook = h.repo->createNotebook("Kitchen");
  const core::Item inside = h.repo->createNote({.notebookId = notebook.id, .title = "Soup"});
  const core::Item outside = h.repo->createNote({.title = "Soup for later"});
  h.repo->setNoteTags(outside.id, {"food"});
  // Tagging the note by name also made the tag; its id is read back from the list, where it is the
  // only one.
  const core::ItemId tag = h.repo->listTags().at(0).id;

  const auto [inNotebook, notebookPage] = run(params(Selection::notebook(notebook.id)));
  EXPECT_EQ(ids(*inNotebook), std::vector<QString>{QString::fromStdString(inside.id)});
  EXPECT_TRUE(inNotebook->context.found);
  EXPECT_EQ(inNotebook->context.name, "Kitchen");
  EXPECT_EQ(run(params(Selection::tag(tag))).first->context.name, "food");

  // Both titles contain "soup", so the scope alone decides the count: one hit inside the notebook,
  // two when searching everywhere.
  EXPECT_EQ(run(params(Selection::notebook(notebook.id), "soup")).first->rows.size(), 1);
  EXPECT_EQ(run(params(Selection::notebook(notebook.id), "soup", true)).first->rows.size(), 2);
  EXPECT_EQ(ids(*run(params(Selection::tag(tag), "soup")).first),
            std::vector<QString>{QString::fromStdString(outside.id)});

  // A notebook deleted for good must still give an answer, with its context marked as not found.
  // The note inside does not linger in the trash either, since the last list holds the outside
  // note alone.
  h.repo->moveToTrash(notebook.id);
  h.repo->deleteForever(notebook.id);
  const auto [gone, gonePage] = run(params(Selection::notebook(notebook.id)));
  EXPECT_FALSE(gone->context.found);
  h.repo->moveToTrash(outside.id);
  const auto [trash, trashPage] = run(params(Selection::trash()));
  EXPECT_EQ(ids(*trash), std::vector<QString>{QString::fromStdString(outside.id)});
  EXPECT_EQ(trashPage, nullptr);
}

}  // namespace
}  // namespace kn::ui

/*
 * Reads one list from the repository and turns it into rows ready to show. queryList() looks up
 * the selected notebook or tag, then reads the trash, the search hits or the notes, and measures
 * store time and row building separately. A long list in the default order may be delivered twice:
 * a first page through the callback, then the full answer as the return value.
 */
#include "ui/list/list_query.h"

#include <QElapsedTimer>

namespace kn::ui {

core::SearchFilter listSearchFilter(const ListParams& params) {
  core::SearchFilter filter;
  // An empty filter searches all notes, whatever is selected.
  if (params.everywhere) return filter;
  if (params.selection.kind == Selection::Kind::Notebook) {
    filter.notebookId = std::optional<core::ItemId>(params.selection.id);
  }
  if (params.selection.kind == Selection::Kind::Tag) filter.tagId = params.selection.id;
  return filter;
}

core::NoteListOptions listNoteOptions(const ListParams& params) {
  core::NoteListOptions options;
  if (params.selection.kind == Selection::Kind::Notebook) {
    options.notebookId = std::optional<core::ItemId>(params.selection.id);
  }
  if (params.selection.kind == Selection::Kind::Tag) options.tagId = params.selection.id;
  return options;
}

bool listPageable(const ListParams& params) {
  const Selection::Kind kind = params.selection.kind;
  return !params.searching() && (kind == Selection::Kind::All || kind == Selection::Kind::Notebook) &&
         params.sort == SortPref{};
}

std::shared_ptr<ListAnswer> queryList(core::Repository& repo, const ListParams& params,
                                      const std::function<void(std::shared_ptr<ListAnswer>)>& firstPage) {
  auto answer = std::make_shared<ListAnswer>();
  QElapsedTimer clock;
  clock.start();
  const std::int64_t now = repo.now();
  if (params.scoped()) {
    if (auto found = repo.get(params.selection.id)) {
      answer->context.found = true;
      answer->context.name =
          QString::fromStdString(params.selection.kind == Selection::Kind::Notebook ? found->title : found->name);
    }
  }
  if (params.inTrash()) {
    auto entries = repo.listTrash();
    answer->storeMs = clock.nsecsElapsed() / 1e6;
    answer->rows = ListRows::trash(std::move(entries), params.language, now);
  } else if (params.searching()) {
    auto hits = repo.search(params.query, kSearchLimit, listSearchFilter(params));
    answer->storeMs = clock.nsecsElapsed() / 1e6;
    answer->rows = ListRows::hits(std::move(hits), params.language, now);
  } else {
    core::NoteListOptions options = listNoteOptions(params);
    // Without a callback the list is read once, with no limit.
    const bool paged = firstPage && listPageable(params);
    if (paged) options.limit = kFirstPageRows;
    auto notes = repo.listNotes(options);
    // A shorter first page is the whole list.
    if (paged && static_cast<std::int64_t>(notes.size()) == kFirstPageRows) {
      // Copied before the rows are set, so the page already carries the context.
      auto page = std::make_shared<ListAnswer>(*answer);
      page->firstPage = true;
      page->storeMs = clock.nsecsElapsed() / 1e6;
      page->rows = ListRows::notes(std::move(notes), params.sort, params.language, now);
      page->deriveMs = clock.nsecsElapsed() / 1e6 - page->storeMs;
      firstPage(std::move(page));
      // The full answer's times leave out the first page's work.
      clock.restart();
      // The limit must go, or the second read would return the same page again.
      options.limit.reset();
      notes = repo.listNotes(options);
    }
    answer->storeMs = clock.nsecsElapsed() / 1e6;
    answer->rows = ListRows::notes(std::move(notes), params.sort, params.language, now);
  }
  answer->deriveMs = clock.nsecsElapsed() / 1e6 - answer->storeMs;
  return answer;
}

}  // namespace kn::ui

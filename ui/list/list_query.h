#pragma once
// What the note list asks the repository for: the notes of the sidebar's selection, the
// search hits (in the selection or everywhere) or the trash, with the selected notebook's
// or tag's name. Plain code: the query runs on a worker, the rules are tested on their own.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/repo/repository.h"
#include "i18n/language.h"
#include "ui/list/list_rows.h"
#include "ui/shell/main_state.h"
#include "ui/theme/ui_prefs.h"

namespace kn::ui {

// A long list shows this many rows first: more than a screen, read in a few milliseconds
// from the store's order index.
inline constexpr std::int64_t kFirstPageRows = 200;
inline constexpr int kSearchLimit = 200;

struct ListParams {
  Selection selection;
  std::string query;        // debounced and trimmed
  bool everywhere = false;  // a search beyond the selected notebook or tag
  SortPref sort{};
  i18n::Language language = i18n::Language::En;

  bool scoped() const { return selection.kind == Selection::Kind::Notebook || selection.kind == Selection::Kind::Tag; }
  bool searching() const { return !query.empty(); }
  bool inTrash() const { return selection.kind == Selection::Kind::Trash; }
};

// The selected notebook's title or tag's name; not found once it is gone.
struct ListContext {
  QString name;
  bool found = false;
};

struct ListAnswer {
  ListRows rows;
  bool firstPage = false;  // the start of a longer list; its full answer follows
  ListContext context;
  double storeMs = 0;   // the repository's part
  double deriveMs = 0;  // rows, plain text and order
};

core::SearchFilter listSearchFilter(const ListParams& params);
core::NoteListOptions listNoteOptions(const ListParams& params);
// Only the store's own order has its first rows at hand; a tag's notes are found through
// their tag rows and sorted as a whole.
bool listPageable(const ListParams& params);

// Synchronous: call it off the GUI thread. With `firstPage`, a list longer than a page
// hands its first page there before the whole list is read.
std::shared_ptr<ListAnswer> queryList(core::Repository& repo, const ListParams& params,
                                      const std::function<void(std::shared_ptr<ListAnswer>)>& firstPage = {});

}  // namespace kn::ui

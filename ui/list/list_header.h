#pragma once
// What the note list's header and empty state say for a selection, a search and its
// scope: the title, which controls show, and the empty state's icon, texts and button.
// Pure functions; any thread.

#include <QString>

#include <string>

#include "i18n/texts.h"
#include "ui/list/list_query.h"

namespace kn::ui {

// The selected notebook in typographic quotes ("Untitled" when it has no title) or the
// tag as "#name", as hints name them.
QString contextLabel(const i18n::Texts& texts, const ListParams& params, const ListContext& context);

struct ListHeader {
  QString title;
  bool sort = false;
  bool newNote = false;
  bool emptyTrash = false;
  bool search = false;
  bool scope = false;       // the here-or-everywhere switch
  QString scopeHereHint{};  // empty unless a notebook or tag is selected
  bool trashNote = false;   // the line on how long the trash keeps things
};

// `hasRows`: the answer shown has rows; `typed`: the search field holds more than blanks.
ListHeader listHeader(const i18n::Texts& texts, const ListParams& params, const ListContext& context, bool hasRows,
                      bool typed);

struct ListEmptyState {
  std::string icon;
  QString title;
  QString text{};
  QString button{};  // searches everywhere
};

// The state of an answer without rows. `firstSync`: an account's sync is running, so an
// empty list of all notes may only be still arriving.
ListEmptyState listEmptyState(const i18n::Texts& texts, const ListParams& params, const ListContext& context,
                              bool firstSync);

}  // namespace kn::ui

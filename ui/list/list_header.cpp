/*
 * Turns a selection, a search and the looked-up notebook or tag into the words and controls of the
 * note list. Both listHeader() and listEmptyState() test for the trash first, then for a search,
 * then for the kind of selection, so an earlier case hides the later ones. They share
 * contextLabel() to name the selection inside a longer sentence.
 */
#include "ui/list/list_header.h"

#include "ui/list/list_text.h"
#include "ui/list/screen_text.h"

namespace kn::ui {

// Meant for a notebook or tag: any other kind would be quoted like a notebook, so the callers here
// check scoped() first.
QString contextLabel(const i18n::Texts& texts, const ListParams& params, const ListContext& context) {
  if (params.selection.kind == Selection::Kind::Tag) return QStringLiteral("#") + context.name;
  const QString title = context.name.isEmpty() ? screenText(texts, "common.untitled") : context.name;
  return quotedTitle(texts.language(), title);
}

ListHeader listHeader(const i18n::Texts& texts, const ListParams& params, const ListContext& context, bool hasRows,
                      bool typed) {
  const Selection::Kind kind = params.selection.kind;
  const bool trash = params.inTrash();
  // A query can stay set while the trash is selected, and must not give the trash a search title.
  const bool searching = params.searching() && !trash;
  const auto label = [&] { return contextLabel(texts, params, context).toStdString(); };
  ListHeader header;
  if (trash) {
    header.title = screenText(texts, "sb.trash");
  } else if (searching && params.scoped() && !params.everywhere) {
    header.title = screenText(texts, "list.searchIn", {{"name", label()}});
  } else if (searching && params.scoped()) {
    header.title = screenText(texts, "list.searchAll");
  } else if (searching) {
    header.title = screenText(texts, "list.search");
  } else if (kind == Selection::Kind::Notebook) {
    // A found notebook shows its name, or the untitled text if that is blank; one that was not
    // found gets the general word for a notebook.
    header.title = context.found && !context.name.isEmpty()
                       ? context.name
                       : screenText(texts, context.found ? "common.untitled" : "common.notebook");
  } else if (kind == Selection::Kind::Tag) {
    header.title = QStringLiteral("#") + context.name;
  } else {
    header.title = screenText(texts, "sb.allNotes");
  }
  // A search keeps the sort control even without rows; a plain empty list drops it.
  header.sort = !trash && (params.searching() || hasRows);
  header.newNote = !trash;
  header.emptyTrash = trash && hasRows;
  header.search = !trash;
  // Depends on the field's text, not on the query, which is debounced and may lag behind it.
  header.scope = !trash && params.scoped() && typed;
  if (params.scoped()) header.scopeHereHint = screenText(texts, "list.scopeHereHint", {{"name", label()}});
  header.trashNote = trash && hasRows;
  return header;
}

ListEmptyState listEmptyState(const i18n::Texts& texts, const ListParams& params, const ListContext& context,
                              bool firstSync) {
  const Selection::Kind kind = params.selection.kind;
  if (params.inTrash()) {
    return {"trash", screenText(texts, "trash.emptyState"), screenText(texts, "trash.emptyStateText")};
  }
  if (params.searching() && params.scoped() && !params.everywhere) {
    // The one state with a button, since here a wider search is still possible.
    return {"search", screenText(texts, "search.none"),
            screenText(texts, "list.noResultsHere", {{"name", contextLabel(texts, params, context).toStdString()}}),
            screenText(texts, "list.searchEverywhere")};
  }
  if (params.searching()) return {"search", screenText(texts, "search.none"), screenText(texts, "list.noResultsText")};
  if (kind == Selection::Kind::Notebook) {
    return {"notebook", screenText(texts, "list.emptyNotebook"), screenText(texts, "list.emptyHint")};
  }
  if (kind == Selection::Kind::Tag) {
    return {"tag", screenText(texts, "list.emptyTag"), screenText(texts, "list.emptyHint")};
  }
  // Reached only when no notebook, tag, search or trash applies, so an empty notebook says it is
  // empty even during a sync.
  if (firstSync) return {"refresh", screenText(texts, "welcome.loading")};
  return {"newNote", screenText(texts, "list.emptyAll"), screenText(texts, "list.emptyAllText")};
}

}  // namespace kn::ui

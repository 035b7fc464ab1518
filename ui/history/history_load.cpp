/*
 * Collects a note's versions from the local store and, if there is an account manager, from the
 * server, and merges them into one list; restoring hands a version's title and body to the
 * repository.
 */
#include "ui/history/history_load.h"

#include "bridge/app_error.h"
#include "core/repo/repository.h"
#include "core/store/item_store.h"
#include "sync/accounts/account_manager.h"

namespace kn::ui {

HistoryData loadHistory(core::ItemStore& store, core::Repository& repo, sync::AccountManager* accounts,
                        const core::ItemId& noteId) {
  const std::optional<core::Item> note = repo.get(noteId);
  // Items of another type are refused too.
  if (!note || note->type != core::ItemType::Note || note->deleted || core::isTrashed(*note))
    throw NotFoundError("note not found: " + noteId);
  HistoryData data{.current = *note, .versions = {}, .remoteError = nullptr};
  std::vector<sync::OpenedVersion> remote;
  if (accounts) {
    try {
      // An empty optional is no error: remote stays empty.
      if (auto found = accounts->remoteHistory(noteId)) remote = std::move(*found);
    } catch (...) {
      // Kept, not thrown on, so the local revisions are still listed.
      data.remoteError = std::current_exception();
    }
  }
  data.versions = buildVersionList(data.current, store.listRevisions(noteId), remote);
  return data;
}

core::Item restoreVersion(core::Repository& repo, const core::ItemId& noteId, const NoteVersion& version) {
  return repo.restoreNoteVersion(noteId, version.title, version.body);
}

}  // namespace kn::ui

#pragma once
// Reading a note's history for the history dialog, and putting an earlier version back.
// Synchronous: call off the GUI thread, after saving pending edits.

#include <exception>
#include <string>
#include <vector>

#include "core/model/item.h"
#include "ui/history/version_list.h"

namespace kn::core {
class ItemStore;
class Repository;
}  // namespace kn::core
namespace kn::sync {
class AccountManager;
}

namespace kn::ui {

struct HistoryData {
  core::Item current;
  std::vector<NoteVersion> versions;
  std::exception_ptr remoteError;  // the server's versions could not be had; the local ones are listed
};

// NotFoundError when the note is missing, deleted or in the trash. Without `accounts`
// (or without a cloud account) only this device's versions are listed.
HistoryData loadHistory(core::ItemStore& store, core::Repository& repo, sync::AccountManager* accounts,
                        const core::ItemId& noteId);

// The version becomes a new edit of the note; the text it replaces is kept as a revision.
core::Item restoreVersion(core::Repository& repo, const core::ItemId& noteId, const NoteVersion& version);

}  // namespace kn::ui

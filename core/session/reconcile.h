#pragma once
// What the editor does when the stored note may have changed underneath an open session
// (after synchronisation). Synchronous: call it off the GUI thread.

#include <cstdint>
#include <functional>
#include <optional>

#include "core/session/edit_session.h"

namespace kn::core {

enum class ReconcileKind {
  None,       // nothing to do
  Gone,       // the note was deleted or trashed elsewhere: close it
  KeptLocal,  // local typing wins at the next save; the stored version became a revision
  Adopt,      // show the stored note and call session.adopt
};

struct ReconcileResult {
  ReconcileKind kind = ReconcileKind::None;
  std::optional<Item> stored{};  // for KeptLocal and Adopt
};

// The version the editor last showed.
struct KnownVersion {
  std::int64_t current = 0;  // its updatedAt
};

// `flushBody` pushes the editor's latest text into the session (it may queue a save).
// Updates `known` when local typing is kept. Store and repository errors pass on.
ReconcileResult reconcileStored(Repository& repo, ItemStore& store, EditSession& session, KnownVersion& known,
                                const std::function<void()>& flushBody);

}  // namespace kn::core

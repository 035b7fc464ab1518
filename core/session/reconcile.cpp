/*
 * Compares the stored note with the version the editor knows and tells the caller whether to adopt
 * it, keep local typing or close.
 */
#include "core/session/reconcile.h"

namespace kn::core {

ReconcileResult reconcileStored(Repository& repo, ItemStore& store, EditSession& session, KnownVersion& known,
                                const std::function<void()>& flushBody) {
  const ItemId id = session.id();
  std::optional<Item> stored = repo.get(id);
  if (stored && stored->updatedAt == known.current) return {};
  // Runs before dirty() is asked, so a change it hands to the session counts as local typing.
  if (flushBody) flushBody();
  if (!stored || isTrashed(*stored)) return {session.dirty() ? ReconcileKind::None : ReconcileKind::Gone, std::nullopt};
  if (session.dirty()) {
    known.current = stored->updatedAt;
    session.acknowledge(*stored);
    store.transact([&](StoreTransaction& tx) { tx.addRevision({id, repo.now(), *stored}); });
    return {ReconcileKind::KeptLocal, stored};
  }
  return {ReconcileKind::Adopt, stored};
}

}  // namespace kn::core

/*
 * Moves sealed items between the local store and the target: a run pulls page after page, then
 * pushes pending entries in rounds, and last hands over to the blob side. A stored entry holds its
 * current item, a base (the newest revision known to be on the target) and, while unacknowledged,
 * a pending change with the versions already sent. Pulled items and push conflicts both go through
 * `applyRemote`, which weighs these against the remote version and overwrites, acknowledges or
 * merges. `SyncRun` carries the report and the ids to skip through one run. The pull must come
 * before the push, because it recognises changes whose answers were lost before they are sent
 * again.
 */
#include "sync/engine/sync_engine.h"

#include <algorithm>
#include <iterator>

#include "core/crypto/item_seal.h"
#include "sync/engine/pulled_page.h"
#include "sync/merge/conflict_copy_id.h"
#include "sync/merge/merge_items.h"

namespace kn::sync {

using core::Item;
using core::ItemId;
using core::StoreEntry;
using core::StoreTransaction;

namespace {

// The item sealed under `id`, or none after reporting it unreadable; other failures pass.
std::optional<Item> openOrReport(const core::VaultKeys& keys, const ItemId& id, const std::string& blob,
                                 SyncReport& report) {
  try {
    return core::openItem(keys, id, blob);
  } catch (const MalformedDataError& error) {
    report.unreadable.push_back({id, error.what()});
  } catch (const UnsupportedFormatError& error) {
    report.unreadable.push_back({id, error.what()});
  }
  return std::nullopt;
}

}  // namespace

// Members are initialised in the order the class declares them, and `blobSync_` is given `keys_`
// and `options_.blobs`, so it has to stay declared after both. The limit is clamped inside the
// lambda because `options_` is const afterwards.
SyncEngine::SyncEngine(core::ItemStore& store, SyncTarget& target, core::VaultKeys keys, SyncEngineOptions options)
    : store_(store),
      target_(target),
      keys_(std::move(keys)),
      options_([&] {
        options.pullLimit = std::min(options.pullLimit, maxPullLimit);
        return std::move(options);
      }()),
      blobSync_(store, target, keys_, options_.blobs, [this] { return now(); }) {}

std::int64_t SyncEngine::now() const { return options_.now ? options_.now() : core::currentTimeMs(); }

SyncReport SyncEngine::sync() {
  std::lock_guard lock(runs_);
  return run();
}

SyncReport SyncEngine::run() {
  const std::int64_t startedAt = now();
  // `probeAt` is set at most an hour ahead, so a larger distance means the clock was turned back;
  // the pause is then ignored instead of lasting as long as the clock is off. With a probe 3600000
  // ms ahead, turning the clock back a minute gives 3660000, and the run goes on.
  if (hardPause_ && startedAt < hardPause_->probeAt && hardPause_->probeAt - startedAt <= maxPauseMs) {
    SyncReport report;
    report.trafficHardLimit = TrafficPause{hardPause_->resetAt};
    report.pendingLeft = pendingCount();
    return report;
  }
  SyncRun run;
  try {
    pullAll(run);
    // A round may leave new work, such as a merge after a conflict. The cap stops two busy devices
    // from keeping a run alive; what remains stays pending and is counted in `pendingLeft`.
    for (int round = 0; round < options_.maxPushRounds; ++round) {
      if (!pushRound(run)) break;
    }
  } catch (const TrafficHardLimitError& error) {
    setHardPause(run, error);
    run.report.pendingLeft = pendingCount();
    return std::move(run.report);
  }
  run.report.pendingLeft = pendingCount();
  // The callback pulls once more and tells whether that succeeded. A network failure or hard limit
  // answers false instead of throwing, so the report of the pushes already made is not lost.
  blobSync_.deleteOrphans(run, [&] {
    try {
      pullAll(run);
      return true;
    } catch (const NetworkError&) {
      return false;
    } catch (const TrafficHardLimitError& error) {
      setHardPause(run, error);
      return false;
    }
  });
  blobSync_.downloadMissing(run);
  if (!run.report.trafficLimit) {
    if (const auto resetAt = blobSync_.pausedUntil()) run.report.trafficLimit = TrafficPause{*resetAt};
  }
  return std::move(run.report);
}

void SyncEngine::setHardPause(SyncRun& run, const TrafficHardLimitError& error) {
  // A `retryAfterSec` of 7200 gives 7200000 ms, cut to 3600000. `resetAt` is only reported;
  // `probeAt` alone decides when the next run may call the target.
  hardPause_ = Pause{error.resetAt, now() + std::min(error.retryAfterSec * 1000, maxPauseMs)};
  run.report.trafficHardLimit = TrafficPause{error.resetAt};
}

std::int64_t SyncEngine::pendingCount() { return static_cast<std::int64_t>(store_.listPendingIds().size()); }

void SyncEngine::pullAll(SyncRun& run) {
  for (;;) {
    const std::optional<std::string> cursor = store_.getCursor();
    const PullPage page = target_.pull({cursor, options_.pullLimit});
    OpenedPage opened = openPulledPage(keys_, page.items);
    std::move(opened.unreadable.begin(), opened.unreadable.end(), std::back_inserter(run.report.unreadable));
    // An empty page that leaves the cursor where it was changes nothing: no write.
    if (!page.items.empty() || cursor != page.cursor) {
      // The items and the cursor commit together. A cursor stored without its items would skip
      // them for good.
      store_.transact([&](StoreTransaction& tx) {
        for (const OpenedItem& item : opened.items) applyRemote(tx, run, item.remote->id, item.remote->rev, item.item);
        tx.setCursor(page.cursor);
      });
    }
    run.report.pulled += static_cast<std::int64_t>(page.items.size());
    // The second condition ends the loop even if the target claims to have more: an empty page
    // with an unmoved cursor would make the next request identical, without end.
    if (!page.hasMore || (page.items.empty() && cursor == page.cursor)) return;
  }
}

void SyncEngine::saveRevisionIfReplaced(StoreTransaction& tx, const StoreEntry& entry, const Item& next) {
  const Item& current = entry.current;
  if (current.type != core::ItemType::Note || current.deleted || core::sameItem(current, next)) return;
  tx.addRevision({current.id, now(), current});
}

// The order of the checks matters: an unknown item is stored as it is, a revision not above the
// base is dropped, an entry without local changes is overwritten, and only then are pending
// changes compared or merged.
void SyncEngine::applyRemote(StoreTransaction& tx, SyncRun& run, const ItemId& id, std::int64_t rev,
                             const Item& remote) {
  std::optional<StoreEntry> entry = tx.get(id);
  const core::BaseRecord base{rev, remote};
  if (!entry) {
    tx.put(id, {remote, base, std::nullopt});
    return;
  }
  blobSync_.forgetUploaded(*entry, remote);
  // This is how the device's own accepted pushes come back: with base rev 1, a pulled rev 1 ends
  // here and rev 2 goes on.
  if (entry->base && rev <= entry->base->rev) return;
  if (!entry->pending) {
    saveRevisionIfReplaced(tx, *entry, remote);
    tx.put(id, {remote, base, std::nullopt});
    return;
  }
  const std::vector<Item>& sent = entry->pending->sent;
  // All the kept versions are searched, not just the last, since the applied push may be an
  // earlier one. If v1 was sent and the note now reads v2, a remote v1 becomes the base and v2
  // stays pending; `pushRound` then gives it a new change id.
  if (std::any_of(sent.begin(), sent.end(), [&](const Item& v) { return core::sameItem(v, remote); })) {
    // The target holds a change this device sent but whose answer was lost.
    blobSync_.release(tx, *entry, remote);
    entry->base = base;
    if (core::sameItem(entry->current, remote)) entry->pending.reset();
    tx.put(id, *entry);
    return;
  }
  mergeAndStore(tx, run, *entry, entry->base ? &entry->base->item : nullptr, base, sent);
}

void SyncEngine::mergeAndStore(StoreTransaction& tx, SyncRun& run, const StoreEntry& entry, const Item* ancestor,
                               const core::BaseRecord& base, const std::vector<Item>& sent) {
  const Item& remote = base.item;
  MergeOptions merge;
  merge.copyId = [&] { return conflictCopyId(entry.current, remote); };
  if (options_.conflictSuffix) merge.conflictSuffix = options_.conflictSuffix();
  MergeResult merged = mergeItems(ancestor, entry.current, remote, merge);
  saveRevisionIfReplaced(tx, entry, merged.merged);
  std::optional<core::PendingChange> pending;
  // A result equal to the remote needs no push. Otherwise the empty change id forces a fresh one
  // in `pushRound`, while the kept `sent` versions still let a later pull recognise them.
  if (!core::sameItem(merged.merged, remote)) pending = core::PendingChange{std::nullopt, sent};
  tx.put(remote.id, {merged.merged, base, std::move(pending)});
  // The copy is stored and counted only if its id is new to the store, so meeting the same id
  // again adds nothing. Without a base it is pushed as a new item, on revision 0.
  if (merged.conflictCopy && !tx.get(merged.conflictCopy->id)) {
    tx.put(merged.conflictCopy->id, {*merged.conflictCopy, std::nullopt, core::PendingChange{}});
    ++run.report.conflictCopies;
  }
}

// The target answered a resent change with the revision it produced long ago, older than
// the base: its version `applied` is on the target and the base was built on top of it,
// so the local change is settled against the base. Waiting for a better answer would
// resend the same change for ever.
void SyncEngine::settleOvertaken(StoreTransaction& tx, SyncRun& run, const StoreEntry& entry, const Item& applied) {
  blobSync_.release(tx, entry, entry.base->item);
  // Nothing was edited after the applied version, so the base simply replaces it and the old text
  // goes to the history. Otherwise `applied` is the ancestor of the merge, which carries over just
  // the later edits.
  if (core::sameItem(entry.current, applied)) {
    saveRevisionIfReplaced(tx, entry, entry.base->item);
    tx.put(entry.current.id, {entry.base->item, entry.base, std::nullopt});
    return;
  }
  mergeAndStore(tx, run, entry, &applied, *entry.base, {});
}

bool SyncEngine::pushRound(SyncRun& run) {
  std::vector<ItemId> ids = store_.listPendingIds();
  std::erase_if(ids, [&](const ItemId& id) { return run.skip.contains(id); });
  if (ids.empty()) return false;
  blobSync_.uploadPending(ids, run);
  // Filtered a second time because `uploadPending` works on the same run: ids it adds to `skip`
  // must not have their items sent.
  std::erase_if(ids, [&](const ItemId& id) { return run.skip.contains(id); });
  if (ids.empty()) return false;

  std::vector<PushChange> changes;
  std::vector<StoreEntry> written;  // as stored before sending; each version sent is its current
  // The change id and the sent version are committed before the request leaves. If the answer is
  // lost, the next run still knows what the target may hold.
  store_.transact([&](StoreTransaction& tx) {
    for (const ItemId& id : ids) {
      std::optional<StoreEntry> entry = tx.get(id);
      if (!entry || !entry->pending) continue;
      std::string text = core::sealItem(keys_, entry->current);
      if (text.size() > static_cast<std::size_t>(core::maxItemBlobChars)) {
        run.markTooLarge(id);
        continue;
      }
      core::PendingChange& pending = *entry->pending;
      const bool resend =
          pending.changeId && !pending.sent.empty() && core::sameItem(pending.sent.back(), entry->current);
      if (!resend) {
        // A resend keeps its change id, so the target recognises the retry.
        pending.changeId = core::newItemId();
        pending.sent.push_back(entry->current);
        // Drops the oldest versions: with nine sent and a limit of eight, the first one goes.
        if (pending.sent.size() > maxSentVersions) {
          pending.sent.erase(pending.sent.begin(), pending.sent.end() - maxSentVersions);
        }
      }
      tx.put(id, *entry);
      changes.push_back({id, entry->base ? entry->base->rev : 0, *pending.changeId, std::move(text)});
      written.push_back(std::move(*entry));
    }
  });

  bool conflicts = false;
  std::size_t begin = 0;
  while (begin < changes.size()) {
    std::size_t end = begin;
    std::size_t chars = 0;
    // The first change is taken whatever its size, so each batch holds at least one and the loop
    // advances. With texts of 1900000 characters, four make 7600000 and the fifth would pass
    // 8000000.
    while (end < changes.size() && end - begin < maxPushChanges &&
           (end == begin || chars + changes[end].blob.size() <= maxPushBatchChars)) {
      chars += changes[end].blob.size();
      ++end;
    }
    const auto from = static_cast<std::ptrdiff_t>(begin), to = static_cast<std::ptrdiff_t>(end);
    // `|=` calls `sendBatch` for each batch; a short-circuiting `||` would leave the rest unsent
    // after the first conflict.
    conflicts |= sendBatch(run, std::vector<PushChange>(changes.begin() + from, changes.begin() + to),
                           std::vector<StoreEntry>(written.begin() + from, written.begin() + to));
    begin = end;
  }
  if (conflicts) return true;
  const std::vector<ItemId> left = store_.listPendingIds();
  return std::any_of(left.begin(), left.end(), [&](const ItemId& id) { return !run.skip.contains(id); });
}

bool SyncEngine::sendBatch(SyncRun& run, std::vector<PushChange> changes, std::vector<StoreEntry> written) {
  std::vector<PushResult> results;
  try {
    results = target_.push(changes);
  } catch (const ApiError& error) {
    if (error.status != 413) throw;
    if (changes.size() == 1) {
      run.markTooLarge(changes.front().id);
      return false;
    }
    // Halving keeps each change beside its entry and its change id: five split into two and three,
    // down to a single change, which is then marked too large. Both halves are sent before their
    // results are combined.
    const auto half = static_cast<std::ptrdiff_t>(changes.size() / 2);
    const bool first = sendBatch(run, std::vector<PushChange>(changes.begin(), changes.begin() + half),
                                 std::vector<StoreEntry>(written.begin(), written.begin() + half));
    const bool second = sendBatch(run, std::vector<PushChange>(changes.begin() + half, changes.end()),
                                  std::vector<StoreEntry>(written.begin() + half, written.end()));
    return first || second;
  }
  if (results.size() != changes.size()) throw ProtocolError("push results count mismatch");
  struct Conflict {
    ItemId id;
    std::int64_t rev;
    Item item;
  };
  std::vector<Conflict> conflicts;
  // Results are matched to changes and entries by position, so the count and order are verified
  // before the store is touched.
  for (std::size_t k = 0; k < results.size(); ++k) {
    if (results[k].id != changes[k].id) throw ProtocolError("push results order mismatch");
  }
  for (const PushResult& result : results) {
    if (result.status != PushStatus::Conflict) continue;
    if (!result.current) throw ProtocolError("bad push response");
    if (auto item = openOrReport(keys_, result.id, result.current->blob, run.report)) {
      conflicts.push_back({result.id, result.current->rev, std::move(*item)});
    }
  }
  store_.transact([&](StoreTransaction& tx) {
    for (std::size_t k = 0; k < results.size(); ++k) {
      const PushResult& result = results[k];
      if (result.status != PushStatus::Accepted) continue;
      const StoreEntry& held = written[k];
      const Item& version = held.current;
      // Untouched since it was sent, the entry settles without being read back.
      if (!(held.base && held.base->rev >= result.rev) &&
          tx.putIfUnchanged(result.id, held, {version, core::BaseRecord{result.rev, version}, std::nullopt})) {
        blobSync_.release(tx, held, version);
        ++run.report.pushed;
        continue;
      }
      std::optional<StoreEntry> entry = tx.get(result.id);
      if (!entry || !entry->pending) continue;
      if (entry->base && entry->base->rev >= result.rev) {
        // Only the answer to the change still pending may settle it. Under another change id there
        // is newer local work, which stays pending.
        if (entry->pending->changeId == changes[k].changeId) settleOvertaken(tx, run, *entry, version);
        continue;
      }
      blobSync_.release(tx, *entry, version);
      // Edited while the push was in flight: still pending, as a fresh change.
      std::optional<core::PendingChange> pending;
      if (!core::sameItem(entry->current, version)) pending = core::PendingChange{};
      tx.put(result.id, {entry->current, core::BaseRecord{result.rev, version}, std::move(pending)});
      ++run.report.pushed;
    }
    for (const Conflict& conflict : conflicts) {
      // A conflict is treated like a pulled item, so it may also turn out to be a version this
      // device sent. Returning true then starts another round for the merged result.
      applyRemote(tx, run, conflict.id, conflict.rev, conflict.item);
      ++run.report.conflicts;
    }
  });
  return !conflicts.empty();
}

}  // namespace kn::sync

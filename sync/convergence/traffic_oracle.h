/*
 * Wraps a sync target and checks, after the fact, what the engine did to its store with each
 * answer. Each pull, push or blob call first closes the previous exchange by comparing the store
 * before and after it, then opens a new one that is filled with the decrypted answer. Judging
 * splits into accepted changes and remote versions, both of which may lead on to the checks for
 * conflict copies and revisions. Findings go to a ledger shared by the devices of a history, while
 * the open exchange belongs to one wrapper. Call beginRun before the engine runs and endRun after
 * it, or the last exchange goes unjudged.
 */
#pragma once
// Watches one device's traffic with the target and judges every exchange by the rules of
// applying what came back: between the start of one target call and the start of the
// next, the device's store may change only as that call's answer demands. A pulled or
// conflicting remote version is stored, ignored, recognised as this device's own lost
// acknowledgement, or merged (merge_rules.h), and a replaced local note lands in the
// revisions; an accepted change becomes the base; items the answer does not name stay as
// they were. Conflict copies are tracked across all devices of a history: one remote
// version of one item in conflict must always yield the same copy.
//
// The watched store is read only between calls, while the engine holds no transaction.

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto/item_seal.h"
#include "core/store/item_store.h"
#include "sync/convergence/merge_rules.h"
#include "sync/engine/sync_target.h"

namespace kn::sync::convergence {

using core::ItemId;
using core::StoreEntry;
using Snapshot = std::map<ItemId, StoreEntry>;

// What every device of one history shares: the violations found, the conflict copies made
// and the revisions the target gave each retried change.
struct HistoryLedger {
  std::string suffix;    // the conflict suffix every device uses
  bool verbose = false;  // print the blob traffic, for replays
  std::vector<std::string> violations;
  std::map<std::pair<ItemId, std::string>, ItemId> copies;              // (item, remote JSON) → copy
  std::map<std::pair<ItemId, std::string>, std::int64_t> acceptedRevs;  // (item, changeId) → rev
  // How often each rule was met, to show what the histories exercised.
  std::map<std::string, long> met;

  // Records the violation and carries on, so one exchange can report several.
  void fail(const std::string& where, const std::string& what) { violations.push_back(where + ": " + what); }
};

// Two missing bases count as equal; a missing and a present one do not. Two present ones must
// agree in both revision and content.
inline bool sameBase(const std::optional<core::BaseRecord>& a, const std::optional<core::BaseRecord>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->rev == b->rev && core::sameItem(a->item, b->item));
}

// A missing base matches nothing, so callers need not test for it first.
inline bool isBase(const std::optional<core::BaseRecord>& base, std::int64_t rev, const Item& item) {
  return base && base->rev == rev && core::sameItem(base->item, item);
}

class ObservedTarget final : public SyncTarget {
 public:
  // Keeps references to everything but the name, so the target, store, keys and ledger must
  // outlive this object.
  ObservedTarget(SyncTarget& inner, core::ItemStore& store, const core::VaultKeys& keys, HistoryLedger& ledger,
                 std::string name)
      : inner_(inner), store_(store), keys_(keys), ledger_(ledger), name_(std::move(name)) {}

  // Starts watching a run; `hook` (if any) runs once just before the run's call number
  // `hookAt` (1 = the first) reaches the target.
  void beginRun(std::function<void()> hook = {}, int hookAt = 0) {
    hook_ = std::move(hook);
    hookAt_ = hookAt;
    calls_ = 0;
    // Drops an exchange left over from a run that was not ended, so it is not judged against this
    // run's store.
    open_.reset();
  }
  // Judges the run's last exchange.
  void endRun() {
    // Empties the open exchange before judging it, so a second endRun finds nothing to judge.
    if (open_) judge(*std::exchange(open_, std::nullopt), snapshot());
    // A hook whose call number was not reached must not survive into later calls.
    hook_ = nullptr;
  }

  PullPage pull(const PullRequest& request) override {
    // The reference points into the open exchange and stays valid until the next beginCall
    // replaces it.
    Exchange& ex = beginCall();
    PullPage page = inner_.pull(request);  // a failed call leaves no answer: nothing may change
    if (ledger_.verbose) {
      for (const RemoteItem& remote : page.items) {
        std::printf("%s: pulled %.8s rev %lld\n", name_.c_str(), remote.id.c_str(), static_cast<long long>(remote.rev));
      }
    }
    for (const RemoteItem& remote : page.items) {
      try {
        // Keeps the order of the page. Items that cannot be opened stay out of the list, so the
        // judge treats them as unnamed and expects their entries to stay unchanged.
        ex.remotes.push_back({remote.id, remote.rev, core::openItem(keys_, remote.id, remote.blob)});
      } catch (const AppError&) {  // unreadable: the engine only reports it
      }
    }
    // Must run here, after the answer is known but before the engine gets it and changes the
    // store.
    noteRevisions(ex);
    return page;
  }

  std::vector<PushResult> push(const std::vector<PushChange>& changes) override {
    Exchange& ex = beginCall();
    if (ledger_.verbose) {
      for (const PushChange& change : changes) {
        std::printf("%s: push %.8s base %lld change %.8s\n", name_.c_str(), change.id.c_str(),
                    static_cast<long long>(change.baseRev), change.changeId.c_str());
      }
    }
    std::vector<PushResult> results = inner_.push(changes);
    if (ledger_.verbose) {
      for (const PushResult& result : results) {
        std::printf("%s:   %.8s %s rev %lld\n", name_.c_str(), result.id.c_str(),
                    result.status == PushStatus::Accepted ? "accepted" : "conflict",
                    static_cast<long long>(result.current ? result.current->rev : result.rev));
      }
    }
    // Results are matched to changes by position, and the shorter list sets the limit.
    for (std::size_t k = 0; k < results.size() && k < changes.size(); ++k) {
      const PushResult& result = results[k];
      if (result.status == PushStatus::Accepted) {
        // Opens the blob that was sent, because an acceptance returns just a revision. That
        // content is what the new base has to hold.
        ex.accepted.push_back(
            {changes[k].id, result.rev, changes[k].changeId, core::openItem(keys_, changes[k].id, changes[k].blob)});
      } else if (result.status == PushStatus::Conflict && result.current) {
        // A conflict's current version is judged by the same rules as a pulled item.
        ex.remotes.push_back({result.id, result.current->rev, core::openItem(keys_, result.id, result.current->blob)});
      }
    }
    noteRevisions(ex);
    return results;
  }

  void putBlob(const core::BlobId& id, std::span<const std::uint8_t> bytes) override {
    // Blob calls name no items, so the store has to stay as it is until the next observed call.
    // They also count towards the hook's call number.
    beginCall();
    if (ledger_.verbose) std::printf("%s: put blob %.8s\n", name_.c_str(), id.c_str());
    inner_.putBlob(id, bytes);
  }
  std::optional<core::Bytes> getBlob(const core::BlobId& id) override {
    beginCall();
    return inner_.getBlob(id);
  }
  bool offersDeleteBlob() const override { return inner_.offersDeleteBlob(); }
  void deleteBlob(const core::BlobId& id, std::int64_t ifSeq) override {
    beginCall();
    if (ledger_.verbose) std::printf("%s: delete blob %.8s\n", name_.c_str(), id.c_str());
    inner_.deleteBlob(id, ifSeq);
  }
  // Key envelope calls pass straight through: they neither close the open exchange nor count as a
  // call.
  std::optional<core::KeyEnvelopeRecord> getKeyEnvelope() override { return inner_.getKeyEnvelope(); }
  core::KeyEnvelopePut putKeyEnvelope(const std::string& envelope, std::int64_t expected) override {
    return inner_.putKeyEnvelope(envelope, expected);
  }

 private:
  struct Remote {
    ItemId id;
    std::int64_t rev;
    Item item;
  };
  struct Accepted {
    ItemId id;
    std::int64_t rev;
    std::string changeId;
    Item sent;
  };
  // The state before one call and what its answer named. It stays open while the engine applies
  // the answer.
  struct Exchange {
    Snapshot before;
    std::vector<Remote> remotes;  // pulled items, or conflicting versions, in apply order
    std::vector<Accepted> accepted;
    // Holds an entry just for notes that the answer names and that existed before; judgeRevision
    // skips the others.
    std::map<ItemId, std::vector<core::RevisionRecord>> revisionsBefore;
  };

  Snapshot snapshot() {
    Snapshot out;
    for (core::IdEntry& row : store_.list()) out.emplace(std::move(row.id), std::move(row.entry));
    return out;
  }

  // The order matters: the previous exchange is judged first, then the hook may run, then the new
  // one opens. The hook's own edits thus fall between two exchanges and are blamed on neither.
  Exchange& beginCall() {
    Snapshot now = snapshot();
    if (open_) judge(*open_, now);
    // Calls are counted only while a hook is waiting. With hookAt 2 the first call brings the
    // count to 1 and passes, and the second runs the hook.
    if (hook_ && ++calls_ == hookAt_) {
      // Clears the hook before running it, so it fires once.
      std::exchange(hook_, nullptr)();
      // The hook may have changed the store, so the earlier snapshot no longer describes the state
      // before this call.
      now = snapshot();
    }
    open_ = Exchange{std::move(now), {}, {}, {}};
    return *open_;
  }

  // Saves the revision lists of the named notes, since a snapshot holds entries without their
  // history. Later checks compare against these lists.
  void noteRevisions(Exchange& ex) {
    std::vector<ItemId> ids;
    for (const Remote& remote : ex.remotes) ids.push_back(remote.id);
    for (const Accepted& accepted : ex.accepted) ids.push_back(accepted.id);
    for (const ItemId& id : ids) {
      const auto found = ex.before.find(id);
      if (found != ex.before.end() && found->second.current.type == ItemType::Note) {
        ex.revisionsBefore[id] = store_.listRevisions(id);
      }
    }
  }

  // Explains every difference between the two snapshots by the answer. Named items go through the
  // accepted and remote rules, new unnamed ones must be claimed as conflict copies, and the
  // remaining old ones must be unchanged.
  void judge(const Exchange& ex, const Snapshot& after) {
    std::set<ItemId> named;
    for (const Remote& remote : ex.remotes) named.insert(remote.id);
    for (const Accepted& accepted : ex.accepted) named.insert(accepted.id);
    std::set<ItemId> fresh;  // items that appeared without being named: conflict copies
    for (const auto& [id, entry] : after) {
      if (!ex.before.contains(id) && !named.contains(id)) fresh.insert(id);
    }
    // Shared by all the checks below, so a copy claimed by one conflict cannot also satisfy
    // another.
    std::set<ItemId> explained;
    for (const Accepted& accepted : ex.accepted) judgeAccepted(ex, after, accepted, fresh, explained);
    for (const Remote& remote : ex.remotes) judgeRemote(ex, after, remote, fresh, explained);
    // Runs after both loops, because either of them may still claim a copy.
    for (const ItemId& id : fresh) {
      if (!explained.contains(id)) ledger_.fail(name_, "item " + id + " appeared without any cause");
    }
    for (const auto& [id, entry] : ex.before) {
      if (named.contains(id)) continue;
      const auto found = after.find(id);
      if (found == after.end()) {
        // An unnamed entry may not disappear either; a deletion leaves its tombstone in the store.
        ledger_.fail(name_, "item " + id + " vanished");
      } else if (!core::sameItem(found->second.current, entry.current) || !sameBase(found->second.base, entry.base)) {
        ledger_.fail(name_, "item " + id + " changed though no answer named it");
      }
    }
  }

  // Tells three cases apart: the base has already passed the accepted revision while the same
  // change is pending, the acknowledgement is stale, or it is a normal one that moves the base.
  void judgeAccepted(const Exchange& ex, const Snapshot& after, const Accepted& accepted, const std::set<ItemId>& fresh,
                     std::set<ItemId>& explained) {
    const std::string where = name_ + ", accepted " + accepted.id + " rev " + std::to_string(accepted.rev);
    const auto key = std::make_pair(accepted.id, accepted.changeId);
    // The first revision seen for a change is kept. If a change was accepted as revision 5, a
    // retry must answer 5 again; a 6 would mean that it was applied twice.
    const auto [seen, inserted] = ledger_.acceptedRevs.emplace(key, accepted.rev);
    if (!inserted && seen->second != accepted.rev) {
      ledger_.fail(where, "a retried change produced a second revision (first " + std::to_string(seen->second) + ")");
    }
    const auto before = ex.before.find(accepted.id);
    const auto now = after.find(accepted.id);
    if (before == ex.before.end() || now == after.end()) {
      ledger_.fail(where, "the entry is missing");
      return;
    }
    const StoreEntry &pre = before->second, &post = now->second;
    // For example, the base is at revision 7 and the pending change is answered with 5: the base
    // is newer than the sent version, so the local item has to be settled against it. With another
    // change id the answer falls through to the stale case.
    if (pre.pending && pre.base && pre.base->rev >= accepted.rev && pre.pending->changeId == accepted.changeId) {
      judgeOvertaken(ex, after, accepted, pre, post, fresh, explained);
      return;
    }
    if (!core::sameItem(post.current, pre.current)) ledger_.fail(where, "an acknowledgement changed the current item");
    judgeRevision(ex, where, pre, post);
    // Nothing is pending, or the base has already reached this revision, so the acknowledgement
    // brings no news and must leave the base alone.
    if (!pre.pending || (pre.base && pre.base->rev >= accepted.rev)) {
      ++ledger_.met["stale acknowledgement"];
      if (!sameBase(post.base, pre.base)) ledger_.fail(where, "a stale acknowledgement moved the base");
      return;
    }
    if (!isBase(post.base, accepted.rev, accepted.sent)) ledger_.fail(where, "the sent version is not the new base");
    // Compares with the item before the answer was applied. If it differs from the sent version,
    // the user edited it while the push was under way.
    const bool settled = core::sameItem(pre.current, accepted.sent);
    ++ledger_.met[settled ? "acknowledgement" : "acknowledgement of a version edited in flight"];
    // The two flags must be opposite: a settled item has nothing pending, and one edited since
    // must still be pending. Equal flags are therefore the error.
    if (settled == post.pending.has_value()) {
      ledger_.fail(where, settled ? "still pending after its version was acknowledged"
                                  : "an edit made while the push was in flight is no longer pending");
    }
  }

  // The target answered with a revision older than the base: the sent version was applied
  // then, and the base was built on it. The local version is settled against the base, as
  // a remote version merged with the sent one as the common ancestor.
  void judgeOvertaken(const Exchange& ex, const Snapshot& after, const Accepted& accepted, const StoreEntry& pre,
                      const StoreEntry& post, const std::set<ItemId>& fresh, std::set<ItemId>& explained) {
    const std::string where = name_ + ", overtaken " + accepted.id + " rev " + std::to_string(accepted.rev);
    ++ledger_.met["overtaken change settled"];
    if (!sameBase(post.base, pre.base)) ledger_.fail(where, "settling an overtaken change moved the base");
    const Item& newer = pre.base->item;
    // The local item is still what was sent, and the base was built on that, so there is nothing
    // left to merge and the base's item simply takes over.
    if (core::sameItem(pre.current, accepted.sent)) {
      if (!core::sameItem(post.current, newer) || post.pending) {
        ledger_.fail(where, "a change the base already holds did not give way to the base");
      }
    } else {
      // The sent version serves as the ancestor: the local edits since then and the newer base are
      // the two sides.
      const MergeVerdict verdict = checkMerge(&accepted.sent, pre.current, newer, post.current);
      for (const std::string& violation : verdict.violations) ledger_.fail(where, violation);
      // The item must be pending exactly when it differs from the base, so equal truth values here
      // are the error.
      if (core::sameItem(post.current, newer) == post.pending.has_value()) {
        ledger_.fail(where, "the settled item's pending state does not follow its difference from the base");
      }
      // Presents the base as if it had just arrived, so that judgeCopy can apply its rules to this
      // merge too.
      const Remote remote{accepted.id, pre.base->rev, newer};
      if (verdict.body != BodyOutcome::Decided) judgeCopy(where, after, pre, remote, post, verdict, fresh, explained);
    }
    judgeRevision(ex, where, pre, post);
  }

  // Works through the cases in order, and each one relies on those before it having been ruled
  // out: an item not seen before, a known revision, no local changes, an own change coming back,
  // and last a real merge.
  void judgeRemote(const Exchange& ex, const Snapshot& after, const Remote& remote, const std::set<ItemId>& fresh,
                   std::set<ItemId>& explained) {
    const std::string where = name_ + ", remote " + remote.id + " rev " + std::to_string(remote.rev);
    const auto now = after.find(remote.id);
    if (now == after.end()) {
      ledger_.fail(where, "the entry is missing after the apply");
      return;
    }
    const StoreEntry& post = now->second;
    const auto before = ex.before.find(remote.id);
    if (before == ex.before.end()) {
      const bool stored =
          core::sameItem(post.current, remote.item) && isBase(post.base, remote.rev, remote.item) && !post.pending;
      // A copy made earlier in the same transaction meets its own remote version.
      if (!stored && !isKnownCopy(remote.id)) ledger_.fail(where, "a new remote item was not stored as it came");
      ++ledger_.met["new remote item"];
      return;
    }
    const StoreEntry& pre = before->second;
    // With the base at revision 7, a remote 7 or 5 brings nothing new, so neither the item nor the
    // base may move.
    if (pre.base && remote.rev <= pre.base->rev) {
      if (!core::sameItem(post.current, pre.current) || !sameBase(post.base, pre.base)) {
        ledger_.fail(where, "an already known revision changed the entry");
      }
      ++ledger_.met["known revision"];
      return;
    }
    // From here on the remote version is newer than the base, and it has to become the base
    // whichever case below applies.
    if (!isBase(post.base, remote.rev, remote.item)) ledger_.fail(where, "the remote version is not the new base");
    // Without local changes there is nothing to preserve, so the remote version replaces the item
    // outright and leaves nothing pending.
    if (!pre.pending) {
      if (!core::sameItem(post.current, remote.item) || post.pending) {
        ledger_.fail(where, "an entry without local changes did not take the remote version");
      }
      ++ledger_.met["remote version taken"];
      judgeRevision(ex, where, pre, post);
      return;
    }
    const auto& sent = pre.pending->sent;
    // A remote version equal to one this device has sent is its own change coming back after the
    // acknowledgement was lost. It must not be merged, and the current item stays.
    if (std::any_of(sent.begin(), sent.end(), [&](const Item& v) { return core::sameItem(v, remote.item); })) {
      if (!core::sameItem(post.current, pre.current)) ledger_.fail(where, "a lost acknowledgement changed the item");
      // If the current item equals the returned version nothing may stay pending; if it was edited
      // since, that edit still has to be pushed.
      if (core::sameItem(pre.current, remote.item) == post.pending.has_value()) {
        ledger_.fail(where, "a recognised lost acknowledgement left the wrong pending state");
      }
      ++ledger_.met["lost acknowledgement recognised"];
      judgeRevision(ex, where, pre, post);
      return;
    }
    // Two devices can hold the same item without a common base; the merge is then checked with a
    // null base.
    const Item* base = pre.base ? &pre.base->item : nullptr;
    const MergeVerdict verdict = checkMerge(base, pre.current, remote.item, post.current);
    ++ledger_.met[verdict.body == BodyOutcome::Conflict        ? "merge with a body conflict"
                  : verdict.body == BodyOutcome::Combined      ? "merge with combined bodies"
                  : pre.current.deleted || remote.item.deleted ? "merge with a deletion"
                                                               : "merge"];
    for (const std::string& violation : verdict.violations) {
      ledger_.fail(where, "merge of local " + core::canonicalItemJson(pre.current) + " with remote " +
                              core::canonicalItemJson(remote.item) + " against base " +
                              (base ? core::canonicalItemJson(*base) : "none") + ": " + violation);
    }
    // When the merge result equals the remote version there is nothing to push; otherwise the
    // difference has to be pending.
    if (core::sameItem(post.current, remote.item) == post.pending.has_value()) {
      ledger_.fail(where, "the merged item's pending state does not follow its difference from the remote one");
    }
    judgeRevision(ex, where, pre, post);
    // Combined bodies are checked too, since a copy may appear there, but judgeCopy does not
    // demand one.
    if (verdict.body != BodyOutcome::Decided) judgeCopy(where, after, pre, remote, post, verdict, fresh, explained);
  }

  // Looks for the copy among the new unnamed items by its content, then checks it against the
  // merge and the ledger. Without a new copy, a body conflict passes only if the copy registered
  // earlier is in this store.
  void judgeCopy(const std::string& where, const Snapshot& after, const StoreEntry& pre, const Remote& remote,
                 const StoreEntry& post, const MergeVerdict& verdict, const std::set<ItemId>& fresh,
                 std::set<ItemId>& explained) {
    // The key holds the remote content and not the local one, so devices with different local
    // edits are still held to the same copy.
    const auto key = std::make_pair(remote.id, core::canonicalItemJson(remote.item));
    const auto registered = ledger_.copies.find(key);
    std::optional<ItemId> made;
    for (const ItemId& id : fresh) {
      const Item& item = after.at(id).current;
      // Recognises the copy by the remote body, the remote title plus suffix, and a creation time
      // equal to the remote update time. An id already claimed is passed over.
      if (!explained.contains(id) && item.type == ItemType::Note && item.body == remote.item.body &&
          item.title == remote.item.title + ledger_.suffix && item.createdAt == remote.item.updatedAt) {
        made = id;
        break;
      }
    }
    if (made) {
      explained.insert(*made);
      const StoreEntry& copy = after.at(*made);
      for (const std::string& v :
           checkConflictCopy(copy.current, pre.current, remote.item, post.current, ledger_.suffix)) {
        ledger_.fail(where, "conflict copy " + *made + ": " + v);
      }
      // The target does not know the copy yet, so it has no base and must wait to be pushed.
      if (copy.base || !copy.pending) ledger_.fail(where, "a conflict copy must be new and pending");
      if (registered != ledger_.copies.end() && registered->second != *made) {
        ledger_.fail(where, "a second conflict copy " + *made + " for one conflict (first " + registered->second + ")");
      }
      // Leaves an existing entry as it is, so later copies are compared with the first one
      // registered.
      ledger_.copies.emplace(key, *made);
      // The iterator was taken before the insertion, and inserting into a std::map does not
      // disturb it, so it still tells whether the copy was known beforehand.
      ++ledger_.met[registered != ledger_.copies.end() ? "conflict copy made again" : "conflict copy made"];
      return;
    }
    if (verdict.body == BodyOutcome::Combined) return;
    // A copy made earlier for the same conflict is enough, provided that this device's store holds
    // it.
    if (registered == ledger_.copies.end() || !after.contains(registered->second)) {
      ledger_.fail(where, "overlapping body edits left no conflict copy");
    }
  }

  bool isKnownCopy(const ItemId& id) const {
    return std::any_of(ledger_.copies.begin(), ledger_.copies.end(), [&](const auto& c) { return c.second == id; });
  }

  // A live note replaced by another version stays in the note's history.
  void judgeRevision(const Exchange& ex, const std::string& where, const StoreEntry& pre, const StoreEntry& post) {
    const auto before = ex.revisionsBefore.find(pre.current.id);
    if (before == ex.revisionsBefore.end()) return;
    const bool replaced = !pre.current.deleted && !core::sameItem(pre.current, post.current);
    // Reads the live store, so judging has to finish before a hook or the next call can change it.
    const std::vector<core::RevisionRecord> now = store_.listRevisions(pre.current.id);
    const std::size_t want = before->second.size() + (replaced ? 1 : 0);
    if (now.size() != want) {
      ledger_.fail(where,
                   "the note has " + std::to_string(now.size()) + " revisions, the rules give " + std::to_string(want));
    } else if (replaced && !core::sameItem(now.back().note, pre.current)) {
      ledger_.fail(where, "the replaced local version is not the newest revision");
    } else if (replaced) {
      ++ledger_.met["replaced note kept as a revision"];
    }
  }

  SyncTarget& inner_;
  core::ItemStore& store_;
  const core::VaultKeys& keys_;
  HistoryLedger& ledger_;
  const std::string name_;
  std::function<void()> hook_;
  int hookAt_ = 0;
  int calls_ = 0;
  // Empty before the first observed call of a run and again after endRun.
  std::optional<Exchange> open_;
};

}  // namespace kn::sync::convergence

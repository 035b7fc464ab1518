#pragma once
// The blob half of the sync engine: uploads a resource's sealed blob before the resource
// item may be pushed, downloads blobs that items need but the device lacks, fetches single
// blobs on demand, deletes blobs on the target once no version of any item can still need
// them, and pauses blob transfers while a monthly traffic limit holds.
//
// Deletion is careful: only after a fresh pull, only when no current, base or sent version
// refers to the blob, never once some remote item could not be read, and only on the
// condition that the account's change sequence has not moved (a reference pushed meanwhile
// by another device prevents it).
//
// An upload does not move that sequence, so another device may delete a blob between this
// device's upload and the acceptance of the resource that names it (identical files share
// one blob). Once the target holds that resource, a deletion either sees the reference or
// fails, so the blob is put once more after the acceptance; the ids waiting for that second
// put are kept in the store, in the acknowledging transaction, until it succeeds.
//
// Threads: `ensureBlob` may run beside a sync run and concurrent calls for one blob share
// one download; every other operation runs inside the engine's run. `downloadMissing`
// stores what it downloads on up to two threads of its own.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "bridge/host_bridge.h"
#include "core/crypto/vault_keys.h"
#include "core/store/item_store.h"
#include "sync/engine/sync_run.h"
#include "sync/engine/sync_target.h"

namespace kn::sync {

enum class BlobStatus { Ok, Missing, Unreadable };

class BlobSync {
 public:
  // `blobs` may be null: then nothing is uploaded or downloaded (releases and deletions
  // still follow the target).
  BlobSync(core::ItemStore& store, SyncTarget& target, const core::VaultKeys& keys, bridge::HostBridge::Blobs* blobs,
           std::function<std::int64_t()> now);

  // Before the items `ids` are sealed: first puts again the blobs of resources accepted
  // since the last such step (this run's earlier rounds, or an earlier run that failed or
  // crashed), then uploads the blobs the resources of `ids` need. Ids whose blob must wait
  // (traffic limit, full storage) join `run.skip`; too large ones are reported. Errors
  // other than those end the run; a blob still to be put again stays listed.
  void uploadPending(const std::vector<core::ItemId>& ids, SyncRun& run);
  // A remote version replaces the entry: blobs it no longer names may need uploading again.
  void forgetUploaded(const core::StoreEntry& entry, const core::Item& remote);
  // `version` is acknowledged: the blobs of the entry's older versions may be deleted once
  // nothing else needs them, and a blob `version` names that the entry's base did not is
  // listed to be put again.
  void release(core::StoreTransaction& tx, const core::StoreEntry& entry, const core::Item& version);
  // After the push rounds: deletes what nothing needs, then puts again the blobs of
  // resources accepted since the last upload step. `pullAgain` pulls everything and
  // answers false when the attempts must stop (a network failure or a hard traffic limit).
  void deleteOrphans(SyncRun& run, const std::function<bool()>& pullAgain);
  void downloadMissing(SyncRun& run);
  // Makes sure the sealed blob is in the local blob store. Errors of the target other than
  // a traffic limit pass to the caller.
  BlobStatus ensureBlob(const core::BlobId& blobId);
  // The reset time of the blob pause while it holds.
  std::optional<std::int64_t> pausedUntil();

 private:
  struct Pause {
    std::int64_t resetAt = 0;
    std::int64_t probeAt = 0;
  };

  enum class PutOutcome { Stored, Wait, TooLarge };

  // One putBlob; a traffic limit or full storage is reported and answers Wait.
  PutOutcome put(const core::BlobId& blobId, const core::Bytes& data, SyncRun& run);
  void putListedAgain(SyncRun& run);
  void deleteListed(SyncRun& run, const std::function<bool()>& pullAgain);
  // One download of a blob at a time: the caller that claims it fetches it, later callers
  // for the same id share its outcome.
  struct Fetch {
    std::optional<std::promise<BlobStatus>> own;  // set: this caller fetches
    std::shared_future<BlobStatus> outcome;
  };
  Fetch claimFetch(const core::BlobId& blobId);
  // Gives the claimed fetch the answer of `finish` (or its exception) and ends the claim.
  void endFetch(const core::BlobId& blobId, std::promise<BlobStatus>& own, const std::function<BlobStatus()>& finish);
  // The sealed bytes from the target, or the status when there are none to keep. A fetch
  // is split here so that one blob is stored while the next one downloads.
  std::variant<BlobStatus, core::Bytes> download(const core::BlobId& blobId);
  // Verifies downloaded bytes and stores them.
  BlobStatus keep(const core::BlobId& blobId, const core::Bytes& data);
  bool pauseHolds();
  void setPause(std::int64_t resetAt);
  void clearPause();

  core::ItemStore& store_;
  SyncTarget& target_;
  const core::VaultKeys& keys_;
  bridge::HostBridge::Blobs* const blobs_;
  const std::function<std::int64_t()> now_;
  std::mutex mutex_;
  std::set<core::BlobId> uploaded_;                                  // guarded by mutex_
  std::map<core::BlobId, std::shared_future<BlobStatus>> fetching_;  // guarded by mutex_
  std::optional<Pause> pause_;                                       // guarded by mutex_
};

}  // namespace kn::sync

#pragma once
// The Kestrelnote Cloud as a sync target: an account's sealed items, blobs and key
// envelope over the cloud protocol, every request through the host's relay. It never
// repeats a request itself; transient failures surface as NetworkError and the scheduler
// runs the next sync later. Thread-safe: it keeps no state besides its options.

#include <set>
#include <string>

#include "sync/cloud/cloud_fetch.h"
#include "sync/engine/sync_target.h"

namespace kn::sync {

struct CloudClientOptions {
  std::string baseUrl;  // the API address; trailing slashes are ignored
  TokenSource token;    // asked at every request; an empty token still sends the header
  Fetch fetch;
};

class CloudClient final : public SyncTarget {
 public:
  explicit CloudClient(CloudClientOptions options);

  // ProtocolError "bad pull response" unless the answer has a list `items` of
  // {id, rev, blob} and a text `cursor`.
  PullPage pull(const PullRequest& request) override;
  // ProtocolError "bad push response" unless the answer has a list `results` whose
  // accepted entries carry a `rev` and whose conflicts carry `current` {rev, blob}.
  std::vector<PushResult> push(const std::vector<PushChange>& changes) override;
  void putBlob(const core::BlobId& blobId, std::span<const std::uint8_t> bytes) override;
  // Nullopt for a 404, unless that 404 is a traffic limit, which is raised.
  std::optional<core::Bytes> getBlob(const core::BlobId& blobId) override;
  bool offersDeleteBlob() const override { return true; }
  // A negative ifSeq is sent as 0; a 404 counts as deleted.
  void deleteBlob(const core::BlobId& blobId, std::int64_t ifSeq) override;
  std::optional<core::KeyEnvelopeRecord> getKeyEnvelope() override;
  // A 409 is {ok: false} with the stored record's version when the server sent one.
  core::KeyEnvelopePut putKeyEnvelope(const std::string& envelope, std::int64_t expectedVersion) override;

 private:
  // Sends with the session header and decodes failures other than `tolerated`.
  bridge::RelayResponse exchange(CloudRequest request, const std::set<int>& tolerated = {});

  const std::string base_;
  const TokenSource token_;
  const Fetch fetch_;
};

}  // namespace kn::sync

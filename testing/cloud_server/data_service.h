#pragma once
// An account's synced data on the test cloud server: sealed items with a revision each
// and one change sequence per account (its decimal text is the pull cursor), retried
// change ids answered with the revision they first produced, the history of replaced
// versions, sealed blobs under a storage quota, and the monthly traffic meter that pauses
// blob transfers at the soft limit and all sync at the hard one. Operations answer the
// JSON response body or throw CloudRefusal. Callers serialise all calls.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "testing/cloud_server/cloud_options.h"
#include "testing/cloud_server/cloud_storage.h"

namespace kn::testing {

inline constexpr int maxPullLimit = 500;
inline constexpr std::size_t maxPushChanges = 100;
inline constexpr std::size_t maxItemBlobChars = 2097152;
inline constexpr std::int64_t maxBlobBytes = 10489897;

class DataService {
 public:
  DataService(CloudStorage& storage, const CloudLimits& limits, CloudClock clock);

  nlohmann::json pull(std::int64_t accountId, const nlohmann::json& body);
  nlohmann::json push(std::int64_t accountId, const nlohmann::json& body);
  nlohmann::json history(std::int64_t accountId, const std::string& itemId);
  void putBlob(std::int64_t accountId, const std::string& blobId, std::span<const std::uint8_t> bytes);
  // 404 "not_found" when absent.
  std::vector<std::uint8_t> getBlob(std::int64_t accountId, const std::string& blobId);
  // 409 "seq_changed" once the change sequence passed `ifSeq`; 404 "not_found" when absent.
  void deleteBlob(std::int64_t accountId, const std::string& blobId, const std::string& ifSeq);
  // The synced part of GET /v1/account's usage: traffic, blobBytes, blobCount.
  nlohmann::json usage(std::int64_t accountId);

 private:
  struct Traffic {
    std::int64_t used = 0;
    std::int64_t resetAt = 0;
  };
  Traffic traffic(std::int64_t accountId);
  // Hard limit: every sync call; soft limit: blob transfers only.
  void checkTraffic(std::int64_t accountId, bool blobTransfer);
  void addTraffic(std::int64_t accountId, std::int64_t bytes);
  std::int64_t changeSeq(std::int64_t accountId);
  nlohmann::json applyChange(std::int64_t accountId, const nlohmann::json& change);

  SqliteDb& db_;
  const CloudLimits limits_;
  const CloudClock clock_;
};

}  // namespace kn::testing

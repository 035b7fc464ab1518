#pragma once
// An item's earlier versions as the cloud keeps them, opened for the history screen.

#include <cstdint>
#include <vector>

#include "core/crypto/vault_keys.h"
#include "core/model/item.h"
#include "sync/cloud/auth_client.h"

namespace kn::sync {

struct OpenedVersion {
  std::int64_t rev = 0;
  std::int64_t replacedAt = 0;
  core::Item item;
};

// The versions that open under `keys` as item `itemId`, in the order given; a version
// that is damaged, sealed under another key or in a form this build cannot read is left
// out.
std::vector<OpenedVersion> openHistory(const core::VaultKeys& keys, const core::ItemId& itemId,
                                       const std::vector<HistoryVersion>& versions);

}  // namespace kn::sync

#pragma once
// Opens the sealed items of a pulled page on several threads: decrypting and parsing them
// is the larger part of a pull that is not the store's, and each item opens on its own.
// The answer keeps the page's order, so what is applied, and in which order, does not
// depend on the threads.
//
// Items that fail as unreadable (MalformedDataError, UnsupportedFormatError) are listed
// with their message; any other failure is rethrown, the first in page order.

#include <vector>

#include "core/crypto/vault_keys.h"
#include "sync/engine/sync_report.h"
#include "sync/engine/sync_target.h"

namespace kn::sync {

struct OpenedItem {
  const RemoteItem* remote;  // in the page given
  core::Item item;
};

struct OpenedPage {
  std::vector<OpenedItem> items;           // readable ones, in page order
  std::vector<UnreadableItem> unreadable;  // in page order
};

OpenedPage openPulledPage(const core::VaultKeys& keys, const std::vector<RemoteItem>& page);

}  // namespace kn::sync

/*
 * Opens each version on its own, so one that fails does not hide the others.
 */
#include "sync/cloud/item_history.h"

#include "bridge/app_error.h"
#include "core/crypto/item_seal.h"

namespace kn::sync {

std::vector<OpenedVersion> openHistory(const core::VaultKeys& keys, const core::ItemId& itemId,
                                       const std::vector<HistoryVersion>& versions) {
  std::vector<OpenedVersion> opened;
  for (const HistoryVersion& version : versions) {
    try {
      // Only the two error types caught below skip a version; any other exception ends the whole
      // call.
      opened.push_back({version.rev, version.replacedAt, core::openItem(keys, itemId, version.blob)});
    } catch (const MalformedDataError&) {
    } catch (const UnsupportedFormatError&) {
    }
  }
  return opened;
}

}  // namespace kn::sync

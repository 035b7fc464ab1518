#pragma once
// The small key-value home the Dropbox target keeps its item cache in. The account
// manager maps key k to the item store's "dbx:" + k, so a reset of the sync state drops
// the cache together with the cursor.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/store/item_store.h"

namespace kn::sync {

using KvValues = std::vector<std::pair<std::string, std::string>>;

struct DropboxKv {
  std::function<std::optional<std::string>(const std::string& key)> get;
  // nullopt removes the key.
  std::function<void(const std::string& key, const std::optional<std::string>& value)> set;
  // Several values at once (a pull's whole page), in one write where the store allows;
  // one set each when empty.
  std::function<void(const KvValues& values)> setMany = {};
};

// Keys of `store`'s kv table under `prefix`. The store must outlive the result.
inline DropboxKv prefixedStoreKv(core::ItemStore& store, std::string prefix) {
  return {[&store, prefix](const std::string& key) { return store.getKv(prefix + key); },
          [&store, prefix](const std::string& key, const std::optional<std::string>& value) {
            store.setKv(prefix + key, value);
          },
          [&store, prefix](const KvValues& values) {
            store.transact([&](core::StoreTransaction& tx) {
              for (const auto& [key, value] : values) tx.setKv(prefix + key, value);
            });
          }};
}

}  // namespace kn::sync

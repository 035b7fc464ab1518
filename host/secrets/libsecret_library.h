#pragma once
// libsecret, loaded when the keyring is first asked rather than with the program: it and
// the GIO and GObject libraries it needs take about 3 ms to load and relocate, which the
// file store never needs and the keyring needs only on the vault's boot thread.

#include <libsecret/secret.h>

namespace kn::host {

// The entry points the keyring store calls, typed as their headers declare them.
struct LibsecretLibrary {
  decltype(&secret_service_get_sync) serviceGetSync;
  decltype(&secret_service_search_sync) serviceSearchSync;
  decltype(&secret_service_store_sync) serviceStoreSync;
  decltype(&secret_service_clear_sync) serviceClearSync;
  decltype(&secret_attributes_build) attributesBuild;
  decltype(&secret_item_get_locked) itemGetLocked;
  decltype(&secret_item_get_secret) itemGetSecret;
  decltype(&secret_item_load_secret_sync) itemLoadSecretSync;
  decltype(&secret_value_new) valueNew;
  decltype(&secret_value_get) valueGet;
  decltype(&secret_value_unref) valueUnref;
  decltype(&secret_collection_for_alias_sync) collectionForAliasSync;
  decltype(&secret_collection_get_label) collectionGetLabel;
  decltype(&g_object_unref) objectUnref;
  decltype(&g_bus_get_sync) busGetSync;
  decltype(&g_dbus_connection_call_sync) dbusConnectionCallSync;
  decltype(&g_dbus_proxy_get_object_path) dbusProxyGetObjectPath;
};

// Loads libsecret once, from any thread. Throws the backend's SecretStoreError when the
// library or one of its entry points is missing; the next call tries again.
const LibsecretLibrary& libsecretLibrary();

}  // namespace kn::host

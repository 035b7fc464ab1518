/*
 * Resolves libsecret's entry points at run time and hands out one shared table of function
 * pointers. The first call to the accessor runs the loader, which opens the library and fills the
 * table symbol by symbol; later calls return the same object. A missing library or symbol ends the
 * load with an exception, so callers never see a half-filled table.
 */
#include "host/secrets/libsecret_library.h"

#include <dlfcn.h>

#include <string>

#include "host/secrets/secret_rules.h"

namespace kn::host {

namespace {

constexpr char kLibsecretSoname[] = "libsecret-1.so.0";

// A handle's lookup also searches the libraries it needs, so GIO and GObject come from
// the same load.
template <typename Function>
void bind(void* library, const char* name, Function& out) {
  // The pointer type is deduced from the table member, so the compiler cannot check that the name
  // string belongs to it; a mismatched pair would be called with the wrong signature.
  out = reinterpret_cast<Function>(dlsym(library, name));
  if (!out) throw secretBackendError(std::string(kLibsecretSoname) + " has no " + name);
}

LibsecretLibrary load() {
  // Never closed: GLib's types stay registered until the program ends.
  void* library = dlopen(kLibsecretSoname, RTLD_NOW | RTLD_LOCAL);
  if (!library) throw secretBackendError(std::string("cannot load ") + kLibsecretSoname);
  LibsecretLibrary secret{};
  bind(library, "secret_service_get_sync", secret.serviceGetSync);
  bind(library, "secret_service_search_sync", secret.serviceSearchSync);
  bind(library, "secret_service_store_sync", secret.serviceStoreSync);
  bind(library, "secret_service_clear_sync", secret.serviceClearSync);
  bind(library, "secret_attributes_build", secret.attributesBuild);
  bind(library, "secret_item_get_locked", secret.itemGetLocked);
  bind(library, "secret_item_get_secret", secret.itemGetSecret);
  bind(library, "secret_item_load_secret_sync", secret.itemLoadSecretSync);
  bind(library, "secret_value_new", secret.valueNew);
  bind(library, "secret_value_get", secret.valueGet);
  bind(library, "secret_value_unref", secret.valueUnref);
  bind(library, "secret_collection_for_alias_sync", secret.collectionForAliasSync);
  bind(library, "secret_collection_get_label", secret.collectionGetLabel);
  bind(library, "g_object_unref", secret.objectUnref);
  bind(library, "g_bus_get_sync", secret.busGetSync);
  bind(library, "g_dbus_connection_call_sync", secret.dbusConnectionCallSync);
  bind(library, "g_dbus_proxy_get_object_path", secret.dbusProxyGetObjectPath);
  return secret;
}

}  // namespace

const LibsecretLibrary& libsecretLibrary() {
  // Concurrent first callers wait for one load. If load() throws, the static stays uninitialised
  // and the next call runs it again.
  static const LibsecretLibrary secret = load();
  return secret;
}

}  // namespace kn::host

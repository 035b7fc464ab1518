/*
 * Maps each secret to one libsecret item, found by schema, service and name. Every operation
 * connects, builds the attribute table and makes a blocking call, with smart pointers owning what
 * libsecret hands back and an ErrorSlot catching its error. Reading, writing and removing throw on
 * failure, while location falls back to the alias and secretServiceAnswers reports false. get
 * takes the longest path, because it must tell a locked item from an absent one.
 */
#include "host/secrets/keyring_secret_store.h"

#include <memory>

#include "host/api/utf8.h"
#include "host/secrets/libsecret_library.h"
#include "host/secrets/secret_rules.h"

namespace kn::host {

namespace {

const SecretSchema* schema() {
  // Built once, on first use, and thread-safe as a function-local static. The braces zero the
  // unused attribute slots, and libsecret takes the first null name as the end of the list. With
  // SECRET_SCHEMA_NONE the schema name is part of the match, so changing it or an attribute name
  // would leave stored items unfound.
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = "com.kestrelnote.desktop.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

struct GObjectUnref {
  void operator()(gpointer o) const { libsecretLibrary().objectUnref(o); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
// The list owns a reference to each item as well as its nodes, so items taken from it are borrowed
// and stay valid only while the list lives.
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, libsecretLibrary().objectUnref); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const { libsecretLibrary().valueUnref(v); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Takes ownership of a GError a libsecret call left behind.
class ErrorSlot {
 public:
  // GLib expects an empty slot, so each call that can fail needs a fresh ErrorSlot; reusing a
  // filled one would leak or mix up errors.
  GError** out() { return &raw_; }
  ~ErrorSlot() {
    if (raw_) g_error_free(raw_);
  }
  explicit operator bool() const { return raw_ != nullptr; }
  // The fallback serves calls that come back empty-handed without setting an error.
  [[noreturn]] void raise(const char* fallback = "the Secret Service failed") const {
    throw secretBackendError(raw_ ? raw_->message : fallback);
  }

 private:
  GError* raw_ = nullptr;
};

// Opens a session as well, since secret values pass through one on their way to and from the
// service.
ServicePtr connect() {
  ErrorSlot error;
  ServicePtr service(libsecretLibrary().serviceGetSync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (!service) error.raise("no Secret Service on the session bus");
  return service;
}

// The trailing null ends the variable argument list. Searching, storing and clearing all use this
// table, so they agree on which item a name means.
AttributesPtr attributes(const std::string& service, const std::string& name) {
  AttributesPtr built(
      libsecretLibrary().attributesBuild(schema(), "service", service.c_str(), "name", name.c_str(), nullptr));
  // libsecret refuses attribute values that are not UTF-8; a null table would make every
  // later call quietly answer "nothing stored".
  if (!built) throw secretBackendError("the service name is not valid UTF-8");
  return built;
}

}  // namespace

KeyringSecretStore::KeyringSecretStore(std::string service) : service_(std::move(service)) {}

std::optional<std::string> KeyringSecretStore::get(const std::string& name) {
  const LibsecretLibrary& secret = libsecretLibrary();
  ServicePtr service = connect();
  ErrorSlot error;
  // A plain lookup answers "nothing" for an item in a locked collection as well, which
  // would pass for a missing database key; searching all items exposes the lock.
  ItemListPtr items(secret.serviceSearchSync(
      service.get(), schema(), attributes(service_, name).get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      error.out()));
  // The error comes first: an empty list is a null pointer, so only the absence of an error makes
  // it mean "not stored".
  if (error) error.raise();
  if (!items) return std::nullopt;
  for (GList* node = items.get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    // Still locked after the search tried to unlock it. Skipping it lets a readable match in
    // another collection answer; if every match is locked, the loop runs out and the throw below
    // reports the lock.
    if (secret.itemGetLocked(item)) continue;
    ValuePtr value(secret.itemGetSecret(item));
    // The search can return an item without its secret, so load this one by itself and ask again.
    if (!value) {
      ErrorSlot loadError;
      if (!secret.itemLoadSecretSync(item, nullptr, loadError.out())) loadError.raise("cannot read the item");
      value.reset(secret.itemGetSecret(item));
      // The load succeeded, so loadError is empty and the fallback becomes the message.
      if (!value) loadError.raise("the item has no secret");
    }
    gsize length = 0;
    const gchar* bytes = secret.valueGet(value.get(), &length);
    // Built from the length, so a zero byte inside the value does not cut it short; a null pointer
    // gives an empty string.
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    if (!utf8::isValid(text)) throw SecretStoreError("credential value is not UTF-8");
    return text;
  }
  throw secretBackendError("the keyring holding " + secretTargetName(service_, name) + " is locked");
}

void KeyringSecretStore::set(const std::string& name, const std::string& value) {
  requireStorableSecret(value);
  const LibsecretLibrary& library = libsecretLibrary();
  ServicePtr service = connect();
  ValuePtr secret(library.valueNew(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  ErrorSlot error;
  // libsecret updates an item whose attributes already match in the collection, so setting a name
  // twice leaves one item with the second value.
  if (!library.serviceStoreSync(service.get(), schema(), attributes(service_, name).get(), SECRET_COLLECTION_DEFAULT,
                                "Kestrelnote", secret.get(), nullptr, error.out()))
    error.raise("the item was not stored");
}

void KeyringSecretStore::remove(const std::string& name) {
  ServicePtr service = connect();
  ErrorSlot error;
  // FALSE without an error means nothing matched, which is success here.
  libsecretLibrary().serviceClearSync(service.get(), schema(), attributes(service_, name).get(), nullptr, error.out());
  if (error) error.raise();
}

SecretStoreLocation KeyringSecretStore::location() {
  SecretStoreLocation alias{.collectionLabel = SECRET_COLLECTION_DEFAULT,
                            .path = "/org/freedesktop/secrets/aliases/" SECRET_COLLECTION_DEFAULT};
  const LibsecretLibrary& secret = libsecretLibrary();
  ErrorSlot error;
  // No session is asked for, because only a label and a path are read and no secret is
  // transferred.
  ServicePtr service(secret.serviceGetSync(SECRET_SERVICE_NONE, nullptr, error.out()));
  if (!service) return alias;
  ErrorSlot aliasError;
  std::unique_ptr<SecretCollection, GObjectUnref> collection(secret.collectionForAliasSync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, aliasError.out()));
  if (!collection) return alias;
  // The label is a copy the caller must free, while the path belongs to the collection proxy, so
  // collection has to stay alive until the result is built.
  std::unique_ptr<gchar, decltype(&g_free)> label(secret.collectionGetLabel(collection.get()), &g_free);
  const gchar* path = secret.dbusProxyGetObjectPath(&collection->parent);
  return {.collectionLabel = label && *label ? label.get() : alias.collectionLabel, .path = path ? path : alias.path};
}

// Asks the bus and not the service, so the check itself does not start one. A current owner of the
// name is enough; otherwise the name must be among those the bus can start on demand.
bool secretServiceAnswers() {
  const LibsecretLibrary& secret = libsecretLibrary();
  ErrorSlot error;
  std::unique_ptr<GDBusConnection, GObjectUnref> bus(secret.busGetSync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return false;
  auto ask = [&](const char* method, GVariant* args) -> std::unique_ptr<GVariant, decltype(&g_variant_unref)> {
    // The call takes over the floating args, so they need no unref here. A failure or a wait
    // beyond 2000 ms gives a null reply, which the callers treat as no answer.
    GVariant* reply = secret.dbusConnectionCallSync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", method, args, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    return {reply, &g_variant_unref};
  };
  constexpr const char* kSecretsName = "org.freedesktop.secrets";
  if (auto owned = ask("NameHasOwner", g_variant_new("(s)", kSecretsName))) {
    gboolean has = FALSE;
    g_variant_get(owned.get(), "(b)", &has);
    if (has) return true;
  }
  auto names = ask("ListActivatableNames", nullptr);
  if (!names) return false;
  GVariantIter* iter = nullptr;
  g_variant_get(names.get(), "(as)", &iter);
  bool found = false;
  // "&s" borrows each string from names, so leaving the loop early leaks nothing, but names must
  // outlive the loop.
  const gchar* entry = nullptr;
  while (!found && g_variant_iter_loop(iter, "&s", &entry)) found = g_strcmp0(entry, kSecretsName) == 0;
  g_variant_iter_free(iter);
  return found;
}

}  // namespace kn::host

/*
 * Exposes the secret store to the page through three commands. All three send the name argument
 * through the same rule first, so a refused name raises CommandError before the store is called.
 */
#include "host/lib/command_surface.h"
#include "host/secrets/secret_store.h"

namespace kn::host {

namespace {
// Reads the name argument and applies the page's rule before the store is touched.
std::string allowedName(const Request& request) {
  std::string name = stringArg(request, "name");
  if (!isAllowedSecretName(name)) throw CommandError("secret name is not allowed");
  return name;
}
}  // namespace

bool isAllowedSecretName(const std::string& name) {
  // The length includes the prefix, so "lw." alone passes at 3 bytes; the database key matches the
  // pattern and needs its own test.
  if (name.size() < 3 || name.size() > 64 || !name.starts_with("lw.") || name == kDbKeySecretName) return false;
  for (unsigned char c : name) {
    bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// The handlers capture the store by reference, so it must outlive their use.
void registerSecretCommands(CommandSurface& surface, SecretStore& store) {
  surface.registerCommand("secret_get", [&store](Request& request) {
    auto value = store.get(allowedName(request));
    // A missing name answers null, while a stored empty string answers "".
    return value ? Answer::json(*value) : Answer::json(nullptr);
  });
  surface.registerCommand("secret_set", [&store](Request& request) {
    std::string name = allowedName(request);
    store.set(name, stringArg(request, "value"));
    return Answer::json(nullptr);
  });
  surface.registerCommand("secret_delete", [&store](Request& request) {
    store.remove(allowedName(request));
    return Answer::json(nullptr);
  });
}

}  // namespace kn::host

#pragma once
// Why the vault could not be opened, as the error screen needs it: the kind chooses the
// text and the buttons; the failure's own text goes to Technical details and the log.

#include <exception>
#include <string>

namespace kn::i18n {
class Texts;
}

namespace kn::ui {

// Where the secret store looks for the keys: a keyring collection's label and D-Bus
// object path, or the secret file's path (no label).
struct SecretStorePlace {
  std::string collectionLabel;
  std::string path;
};

// For "in {store}": a keyring collection, or the file when there is no label.
std::string secretStorePhrase(const i18n::Texts& texts, const SecretStorePlace& place);

struct StartFailure {
  enum class Kind {
    Other,
    Storage,           // a StorageError: the machine's folder or disk
    KeyMissing,        // the host has no database key for an existing database
    MasterKeyMissing,  // the vault holds items but its master key is gone
    MovedAside,        // the host moved an empty or cut-short database aside
  };

  Kind kind = Kind::Other;
  std::exception_ptr error;
  std::string message;           // the failure's own text
  std::string movedTo;           // MovedAside: the database's new path
  SecretStorePlace secretStore;  // where the keys were looked for, for the key kinds

  // A lost key: the screen names the secret store and offers to erase the local data.
  bool keyLost() const { return kind == Kind::KeyMissing || kind == Kind::MasterKeyMissing; }
};

// By the error's class alone; its text is only shown.
StartFailure classifyStartFailure(const std::exception_ptr& error);

}  // namespace kn::ui

#pragma once
// The lock settings and the failed-attempt counter, as JSON records in the secret store.
// Reading never fails: a missing record gives the defaults, and so does one the app
// cannot read, which is then reported so the settings can say the lock must be set again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/host_bridge.h"

namespace kn::ui {

inline constexpr const char* kSecuritySecret = "lw.security.v1";
inline constexpr const char* kPinFailsSecret = "lw.pinFails.v1";

// Wrong PINs in a row before each further one makes the next try wait.
inline constexpr int kPinFailsBeforeWait = 5;

inline constexpr std::size_t kPinSaltBytes = 16;
inline constexpr std::size_t kPinHashBytes = 32;

// The Argon2id verifier of the PIN; salt and hash are standard padded base64.
struct PinRecord {
  std::string salt;
  std::string hash;
  std::uint64_t ops = 0;
  std::uint64_t mem = 0;
  int len = 0;

  friend bool operator==(const PinRecord&, const PinRecord&) = default;
};

struct SecuritySettings {
  std::optional<PinRecord> pin{};  // none: no lock
  bool biometrics = false;         // kept for the phone app; unused here
  double autoLockSec = 60;         // 0: lock at once on leaving
  bool blockScreenshots = false;   // kept for the phone app; unused here

  friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

struct SecurityRead {
  SecuritySettings settings{};
  // A record was stored but could not be read (or its PIN verifier does not decode):
  // the lock is off and must be set again.
  bool lockLost = false;
  // Wrong PINs in a row so far, read with the record (see readPinFails).
  int pinFails = 0;
};

// `stored` is the record's text, or nothing when there is none.
SecurityRead parseSecuritySettings(const std::optional<std::string>& stored);
std::string serializeSecuritySettings(const SecuritySettings& settings);

// A failing read of the store counts as an unreadable record. Reads the store twice, so
// it belongs off the GUI thread.
SecurityRead readSecuritySettings(bridge::HostBridge::Secrets& secrets);
// Throws the secret store's error.
void writeSecuritySettings(bridge::HostBridge::Secrets& secrets, const SecuritySettings& settings);

// {"fails": n} with a whole n ≥ 0; anything else reads as 0.
int parsePinFails(const std::optional<std::string>& stored);
std::string serializePinFails(int fails);
// The stored count; a failing read of the store counts as kPinFailsBeforeWait, so that an
// unreadable counter never grants free tries.
int readPinFails(bridge::HostBridge::Secrets& secrets);

}  // namespace kn::ui

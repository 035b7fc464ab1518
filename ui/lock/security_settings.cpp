/*
 * Turns the lock settings and the wrong-PIN count into JSON text and back, and moves that text
 * through the secret store. Parsing checks the type of a field before converting it, so malformed
 * text ends in a default or in lockLost and not in an exception. The two read functions also turn
 * a throwing store into a result, while writing lets the store's exception through.
 */
#include "ui/lock/security_settings.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "core/crypto/base64.h"

namespace kn::ui {
namespace {

using nlohmann::json;

// Inclusive bounds for the cost numbers of a stored verifier; 2 and 33554432, as hashPin writes
// them, lie inside.
constexpr std::uint64_t kMaxOps = 16;
constexpr std::uint64_t kMinMem = 8192;
constexpr std::uint64_t kMaxMem = 1073741824;

bool decodesTo(const json& value, std::size_t bytes) {
  if (!value.is_string()) return false;
  // Valid base64 is not enough, the size must match too: "AAEC" decodes to 3 bytes and is refused
  // as a salt.
  const auto decoded = core::fromBase64(value.get<std::string>());
  return decoded && decoded->size() == bytes;
}

bool positiveWhole(const json& value) {
  // The JSON parser keeps a number written with an exponent or a fraction as floating point, so
  // 1e15 is refused although its value is whole.
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() > 0);
}

// A verifier the app can check with, or nothing.
std::optional<PinRecord> readPin(const json& pin) {
  if (!pin.is_object()) return std::nullopt;
  // A missing member becomes null, which the type checks below refuse, so absence needs no test of
  // its own.
  const json salt = pin.value("salt", json()), hash = pin.value("hash", json());
  const json ops = pin.value("ops", json()), mem = pin.value("mem", json());
  if (!decodesTo(salt, kPinSaltBytes) || !decodesTo(hash, kPinHashBytes)) return std::nullopt;
  // Limits past these would stall or exhaust the machine on every unlock.
  if (!positiveWhole(ops) || !positiveWhole(mem) || ops.get<std::uint64_t>() > kMaxOps ||
      mem.get<std::uint64_t>() < kMinMem || mem.get<std::uint64_t>() > kMaxMem)
    return std::nullopt;
  // The length does not decide whether the verifier is usable: a missing or non-integer one
  // becomes 0 and the PIN is kept.
  const json len = pin.value("len", json());
  return PinRecord{.salt = salt.get<std::string>(),
                   .hash = hash.get<std::string>(),
                   .ops = ops.get<std::uint64_t>(),
                   .mem = mem.get<std::uint64_t>(),
                   .len = len.is_number_integer() ? len.get<int>() : 0};
}

}  // namespace

SecurityRead parseSecuritySettings(const std::optional<std::string>& stored) {
  // No record means that no lock was set, so lockLost stays false.
  if (!stored) return {};
  // With exceptions off, broken text gives a discarded value. That is no object either, so "{pin"
  // and "[]" take the same way out.
  const json record = json::parse(*stored, nullptr, false);
  if (!record.is_object()) return {.lockLost = true};
  SecurityRead read;
  SecuritySettings& settings = read.settings;
  // Null is what serializeSecuritySettings writes for no PIN, so it must not count as a lost lock.
  if (const auto pin = record.find("pin"); pin != record.end() && !pin->is_null()) {
    settings.pin = readPin(*pin);
    // Only the PIN is given up here; the fields below are still read.
    read.lockLost = !settings.pin;
  }
  if (const auto value = record.find("biometrics"); value != record.end() && value->is_boolean())
    settings.biometrics = value->get<bool>();
  if (const auto value = record.find("blockScreenshots"); value != record.end() && value->is_boolean())
    settings.blockScreenshots = value->get<bool>();
  if (const auto value = record.find("autoLockSec"); value != record.end()) {
    // Merged over the defaults as stored; a lock time that is no number locks at once.
    const bool finite = value->is_number() && std::isfinite(value->get<double>());
    settings.autoLockSec = finite ? value->get<double>() : 0;
  }
  return read;
}

std::string serializeSecuritySettings(const SecuritySettings& settings) {
  json pin = nullptr;
  if (settings.pin) {
    pin = {{"salt", settings.pin->salt},
           {"hash", settings.pin->hash},
           {"ops", settings.pin->ops},
           {"mem", settings.pin->mem},
           {"len", settings.pin->len}};
  }
  // parseSecuritySettings looks these names up; a name changed on one side only would silently
  // read as its default.
  return json{{"pin", pin},
              {"biometrics", settings.biometrics},
              {"autoLockSec", settings.autoLockSec},
              {"blockScreenshots", settings.blockScreenshots}}
      .dump();
}

SecurityRead readSecuritySettings(bridge::HostBridge::Secrets& secrets) {
  SecurityRead read;
  try {
    read = parseSecuritySettings(secrets.get(kSecuritySecret));
  } catch (const std::exception&) {
    read = {.lockLost = true};
  }
  // Must come after the try block: both branches assign `read` as a whole and would reset the
  // count to 0.
  read.pinFails = readPinFails(secrets);
  return read;
}

void writeSecuritySettings(bridge::HostBridge::Secrets& secrets, const SecuritySettings& settings) {
  secrets.set(kSecuritySecret, serializeSecuritySettings(settings));
}

int parsePinFails(const std::optional<std::string>& stored) {
  if (!stored) return 0;
  const json record = json::parse(*stored, nullptr, false);
  if (!record.is_object()) return 0;
  const json fails = record.value("fails", json());
  if (!fails.is_number_integer() && !fails.is_number_unsigned()) return 0;
  // Limited in 64 bits before the cast, so a count too big for int becomes 1000000 instead of
  // wrapping to a small or negative one.
  if (fails.is_number_unsigned()) return static_cast<int>(std::min<std::uint64_t>(fails.get<std::uint64_t>(), 1000000));
  const std::int64_t n = fails.get<std::int64_t>();
  return n > 0 ? static_cast<int>(std::min<std::int64_t>(n, 1000000)) : 0;
}

std::string serializePinFails(int fails) { return json{{"fails", fails}}.dump(); }

int readPinFails(bridge::HostBridge::Secrets& secrets) {
  try {
    return parsePinFails(secrets.get(kPinFailsSecret));
  } catch (const std::exception&) {
    return kPinFailsBeforeWait;
  }
}

}  // namespace kn::ui

#pragma once
// The PIN's verifier: Argon2id through the app's password-hash hook (a worker thread of
// its own per call), so a check keeps the window responsive. Call off the GUI thread.

#include <string_view>

#include "ui/lock/security_settings.h"

namespace kn::ui {

inline constexpr std::uint64_t kPinOps = 2;
inline constexpr std::uint64_t kPinMem = 33554432;

// Whether `text` may become a PIN: 4 to 8 ASCII digits.
bool isValidPin(std::string_view text);

// A fresh random salt each time. Throws AppError when hashing fails.
PinRecord hashPin(std::string_view pin);
// Compares every byte in constant time; false for a record that does not decode.
bool checkPin(std::string_view pin, const PinRecord& record);

}  // namespace kn::ui

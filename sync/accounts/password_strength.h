#pragma once
// How good a password typed into an account form is. The forms refuse one that is not
// `ok` and show the warning of one that is; sign-up, recovery and password change share
// the rule, on the screens and in the command-line tool alike. Pure; any thread.

#include <string_view>

namespace kn::sync {

inline constexpr int kMinPasswordLength = 8;  // in characters, the value "min" of "pw.min"

struct PasswordStrength {
  bool ok = false;
  std::string_view warning;  // a text key ("pw.weak", "pw.longer") or empty
  std::string_view error;    // "pw.min" (with "min" = kMinPasswordLength) or empty
};

// `password` is UTF-8; its length counts characters, not bytes.
PasswordStrength passwordStrength(std::string_view password);

}  // namespace kn::sync

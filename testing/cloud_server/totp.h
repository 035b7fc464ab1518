#pragma once
// Time-based one-time codes (RFC 6238: HMAC-SHA-1, 30-second steps, 6 digits) and the
// RFC 4648 base32 text in which authenticator apps take the shared secret.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kn::testing {

inline constexpr std::int64_t totpStepMs = 30000;

// The step a time (ms since the Unix epoch) falls in.
std::int64_t totpStep(std::int64_t nowMs);
// The six-digit code of a step, with leading zeros.
std::string totpCode(std::span<const std::uint8_t> secret, std::int64_t step);
// The step in [step(now) - 1, step(now) + 1] whose code is `code`, if any.
std::optional<std::int64_t> matchTotp(std::span<const std::uint8_t> secret, const std::string& code,
                                      std::int64_t nowMs);

std::string base32Encode(std::span<const std::uint8_t> bytes);
// Upper-case alphabet, no padding; nullopt for any other character.
std::optional<std::vector<std::uint8_t>> base32Decode(const std::string& text);

}  // namespace kn::testing

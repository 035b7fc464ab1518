#pragma once
// Argon2id parameters and the two checks applied to them: the range check (whenever
// parameters are read or used) and the minimum check (before a credential derived from
// them leaves the device).

#include <cstdint>

#include <nlohmann/json.hpp>

namespace kn::core {

struct KdfParams {
  std::int64_t ops = 3;
  std::int64_t mem = 67108864;  // bytes
  friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

// The default for new envelopes, and the minimum.
inline constexpr KdfParams kDefaultKdf{3, 67108864};
inline constexpr std::int64_t kKdfOpsMin = 1, kKdfOpsMax = 16;
inline constexpr std::int64_t kKdfMemMin = 8192, kKdfMemMax = 1073741824;

// Throws UnsupportedFormatError("unsupported KDF parameters") outside the accepted range.
void checkKdfRange(const KdfParams& params);

// Throws UnsupportedFormatError naming the minimum's values when either is below it.
void checkKdfMinimum(const KdfParams& params, const KdfParams& minimum = kDefaultKdf);

// Parameters read from JSON numbers (as an envelope or a server gives them): integral
// values within the range, else UnsupportedFormatError("unsupported KDF parameters").
KdfParams kdfParamsFromJson(const nlohmann::json& ops, const nlohmann::json& mem);

}  // namespace kn::core

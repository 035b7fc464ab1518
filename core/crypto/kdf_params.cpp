/*
 * Converts JSON numbers into Argon2id parameters and refuses unacceptable ones. A wrong type, a
 * fraction and an out-of-range number all end in the same error; the minimum check is separate,
 * and callers must ask for it.
 */
#include "core/crypto/kdf_params.h"

#include <cmath>
#include <optional>

#include "bridge/app_error.h"

namespace kn::core {

namespace {

[[noreturn]] void unsupported() { throw UnsupportedFormatError("unsupported KDF parameters"); }

// The value of an integral JSON number; one far outside the range answers any value that
// is outside it too.
std::optional<std::int64_t> integral(const nlohmann::json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // Without this clamp a value above INT64_MAX could turn negative in the cast. kKdfMemMax + 1
    // exceeds both upper limits, so checkKdfRange rejects it for ops as well as mem.
    if (u > static_cast<std::uint64_t>(kKdfMemMax)) return kKdfMemMax + 1;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    // Casting a double that int64_t cannot hold is undefined, so large magnitudes of either sign
    // leave here first.
    if (std::fabs(d) > static_cast<double>(kKdfMemMax)) return kKdfMemMax + 1;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

void checkKdfRange(const KdfParams& params) {
  if (params.ops < kKdfOpsMin || params.ops > kKdfOpsMax || params.mem < kKdfMemMin || params.mem > kKdfMemMax)
    unsupported();
}

void checkKdfMinimum(const KdfParams& params, const KdfParams& minimum) {
  // One strong parameter does not make up for a weak one: ops 16 with mem 8192 still fails the
  // default minimum.
  if (params.ops < minimum.ops || params.mem < minimum.mem)
    throw UnsupportedFormatError("KDF parameters are weaker than the minimum (ops>=" + std::to_string(minimum.ops) +
                                 ", mem>=" + std::to_string(minimum.mem) + "); refusing to send credentials");
}

KdfParams kdfParamsFromJson(const nlohmann::json& ops, const nlohmann::json& mem) {
  auto o = integral(ops);
  auto m = integral(mem);
  if (!o || !m) unsupported();
  KdfParams params{*o, *m};
  checkKdfRange(params);
  return params;
}

}  // namespace kn::core

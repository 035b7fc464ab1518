#pragma once
// The lenient date reader the importers share for dates written by other applications.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kn::core {

// Milliseconds since the epoch, accepted when finite, > 0 and <= 8640000000000000
// (fractions truncated); otherwise nothing.
std::optional<std::int64_t> parseImportDate(double value);

// Trimmed text: ten digits are seconds, more digits milliseconds; "YYYY-MM-DD hh:mm"
// (space or "T", optional ":ss" and fraction, optional "Z", "±hh:mm" or "±hhmm", UTC
// without a zone); otherwise ISO 8601 dates "YYYY", "YYYY-MM", "YYYY-MM-DD", "YYYYMMDD"
// and "YYYYMMDDThhmmss[Z]", taken as UTC. Anything else, or a time outside the range
// above, is nothing.
std::optional<std::int64_t> parseImportDate(std::string_view text);

}  // namespace kn::core

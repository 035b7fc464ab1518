#pragma once

#include <optional>
#include <string>

namespace kn::host {

// The validated API origin: `configured` (KESTRELNOTE_API_URL) or the built-in one,
// trailing "/" removed. Throws CommandError with the validation message.
std::string validatedApiUrl(const std::optional<std::string>& configured);

}  // namespace kn::host

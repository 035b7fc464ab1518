#pragma once
// Base64 as other applications' exports write it: either alphabet, wrapped lines.

#include <string_view>

#include "core/import/bytes.h"

namespace kn::core {

// Accepts the standard and the URL-safe alphabet mixed, skips spaces, tabs, CR and LF,
// stops at the first "=" and drops incomplete trailing bits. Any other character
// throws MalformedDataError "invalid base64".
Bytes decodeBase64Lenient(std::string_view text);

}  // namespace kn::core

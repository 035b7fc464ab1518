#pragma once
// MD5 (RFC 1321) as ENEX resource hashes use it; not for anything security-related.

#include <string>

#include "core/import/bytes.h"

namespace kn::core {

// 32 lower-case hex digits. Throws std::runtime_error only if OpenSSL itself fails.
std::string md5Hex(ByteView bytes);

}  // namespace kn::core

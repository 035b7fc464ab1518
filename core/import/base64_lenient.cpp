/*
 * Decodes base64 by shifting six bits per character into a buffer and taking out a byte whenever
 * at least eight are waiting.
 */
#include "core/import/base64_lenient.h"

#include "bridge/app_error.h"

namespace kn::core {

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

Bytes decodeBase64Lenient(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    const int value = sextet(c);
    if (value < 0) throw MalformedDataError("invalid base64");
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    // "TQ" gives 19 and 16, twelve bits in all: the top eight are 0x4D, and the last four never
    // leave the buffer.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace kn::core

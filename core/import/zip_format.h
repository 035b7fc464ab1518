/*
 * Holds the signatures, fixed record sizes, flags and little-endian helpers that ZIP code uses to
 * take records apart and build them. The read functions take a position in a byte view, while the
 * put functions append to a buffer, so written fields must be put in record order.
 */
#pragma once
// Record layout shared by the ZIP reader and writer (PKWARE APPNOTE), little-endian.

#include <cstdint>

#include "core/import/bytes.h"

namespace kn::core::zipformat {

// Read little-endian, signatures start with the letters "PK": 0x04034b50 is stored as 50 4B 03 04.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfCentralDirectory = 0x06054b50;
constexpr std::uint32_t kZip64EndOfCentralDirectory = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kUnicodePathExtraId = 0x7075;  // Info-ZIP

// Sizes of the fixed parts only; names, extra fields and comments follow them and vary in length.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kFlagEncrypted = 1u << 0;
constexpr std::uint16_t kFlagUtf8Name = 1u << 11;

// All ones in a count, size or offset field marks a value held in a ZIP64 record.
constexpr std::uint16_t kMax16 = 0xFFFF;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

// The readers do not check bounds: the caller must ensure that the field's whole width lies inside
// the view.
inline std::uint16_t read16(ByteView b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
inline std::uint32_t read32(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint64_t read64(ByteView b, std::size_t at) {
  return static_cast<std::uint64_t>(read32(b, at)) | (static_cast<std::uint64_t>(read32(b, at + 4)) << 32);
}

inline void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void put64(Bytes& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace kn::core::zipformat

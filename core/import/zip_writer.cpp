/*
 * Builds a complete ZIP archive in memory from a list of named byte blobs. A first pass writes
 * each file's local header, name and payload, and keeps what it learned (CRC, sizes, offset) in a
 * Written record. A second pass repeats those values in the central directory, which is followed
 * by the end records. The order matters because every recorded offset is the length of the output
 * at that moment. ZIP64 structures appear only where a 16 or 32-bit field would not hold its
 * value.
 */
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "core/import/zip_archive.h"
#include "core/import/zip_format.h"

namespace kn::core {

namespace {

using namespace zipformat;

// ZIP states versions as ten times the number, so 20 is 2.0 (enough for DEFLATE) and 45 is 4.5,
// needed by entries or archives that use ZIP64 fields.
constexpr std::uint16_t kVersionDefault = 20;
constexpr std::uint16_t kVersionZip64 = 45;
// Packed as years since 1980, month, day: 1 January 1980. Zero would mean month 0, day 0. A fixed
// date also keeps the clock out of the output.
constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;
// "Made by" Unix: readers then take the names as written rather than as an MS-DOS code
// page, and the upper half of the external attributes holds the file mode.
constexpr std::uint16_t kMadeByUnix = 3 << 8;
constexpr std::uint32_t kRegularFileMode = 0100644;

// The cast matters where char is signed: byte 0xC3 would otherwise compare as -61 and never reach
// 0x80.
bool needsUtf8Flag(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Raw DEFLATE at zlib's default level; empty when compressing does not pay.
Bytes deflateRaw(const Bytes& data) {
  if (data.empty()) return {};
  z_stream stream{};
  // Negative window bits leave out the zlib header and trailer, as ZIP expects of its DEFLATE
  // payloads.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zip: cannot start deflating");
  }
  // The bound covers the worst case for these stream settings, so a single deflate call with
  // Z_FINISH can complete; it has to be asked after deflateInit2.
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // Runs before the status check so that zlib's state is released on the throwing path too.
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("zip: deflate failed");
  // Equal size also counts as no gain. "hello" deflates to 7 bytes against 5, so it comes back
  // empty and is stored.
  return out.size() < data.size() ? out : Bytes{};
}

struct Written {
  std::uint16_t flags = 0;
  std::uint16_t method = kMethodStored;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t originalSize = 0;
  std::uint64_t localOffset = 0;
};

void putZip64Extra(Bytes& out, const std::vector<std::uint64_t>& values) {
  put16(out, kZip64ExtraId);
  put16(out, static_cast<std::uint16_t>(values.size() * 8));
  for (std::uint64_t v : values) put64(out, v);
}

// The maximum itself is the marker for "see the ZIP64 field", so a value equal to it must move
// there as well.
std::uint32_t clamp32(std::uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v); }

}  // namespace

Bytes writeZip(const std::vector<ZipFile>& files) {
  Bytes out;
  std::vector<Written> written;
  written.reserve(files.size());
  for (const ZipFile& file : files) {
    if (file.name.size() > kMax16) throw std::invalid_argument("zip: entry name too long");
    // zlib takes 32-bit lengths in one call; entries that large do not occur in exports.
    if (file.data.size() >= kMax32) throw std::invalid_argument("zip: entry too large: " + file.name);
    Written w;
    w.flags = needsUtf8Flag(file.name) ? kFlagUtf8Name : 0;
    w.crc = static_cast<std::uint32_t>(crc32_z(0, file.data.data(), file.data.size()));
    w.originalSize = file.data.size();
    w.localOffset = out.size();
    const Bytes deflated = deflateRaw(file.data);
    // An empty file also lands here with no deflated bytes and is stored with length 0.
    const Bytes& payload = deflated.empty() ? file.data : deflated;
    w.method = deflated.empty() ? kMethodStored : kMethodDeflate;
    w.compressedSize = payload.size();

    put32(out, kLocalHeader);
    put16(out, kVersionDefault);
    put16(out, w.flags);
    put16(out, w.method);
    put16(out, 0);
    put16(out, kDosDate1980);
    put32(out, w.crc);
    put32(out, static_cast<std::uint32_t>(w.compressedSize));
    put32(out, static_cast<std::uint32_t>(w.originalSize));
    put16(out, static_cast<std::uint16_t>(file.name.size()));
    put16(out, 0);
    out.insert(out.end(), file.name.begin(), file.name.end());
    out.insert(out.end(), payload.begin(), payload.end());
    written.push_back(w);
  }

  const std::uint64_t directoryOffset = out.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Written& w = written[i];
    std::vector<std::uint64_t> zip64;
    // Only the offset can need 64 bits: writeZip refuses larger data, and a payload is never
    // longer than its data.
    if (w.localOffset >= kMax32) zip64.push_back(w.localOffset);
    put32(out, kCentralHeader);
    put16(out, static_cast<std::uint16_t>(kMadeByUnix | (zip64.empty() ? kVersionDefault : kVersionZip64)));
    put16(out, zip64.empty() ? kVersionDefault : kVersionZip64);
    put16(out, w.flags);
    put16(out, w.method);
    put16(out, 0);
    put16(out, kDosDate1980);
    put32(out, w.crc);
    put32(out, static_cast<std::uint32_t>(w.compressedSize));
    put32(out, static_cast<std::uint32_t>(w.originalSize));
    put16(out, static_cast<std::uint16_t>(files[i].name.size()));
    // The block is a 2-byte id, a 2-byte length and 8 bytes per value, so one offset gives 4 + 8 =
    // 12.
    put16(out, static_cast<std::uint16_t>(zip64.empty() ? 0 : 4 + 8 * zip64.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put32(out, kRegularFileMode << 16);
    put32(out, clamp32(w.localOffset));
    out.insert(out.end(), files[i].name.begin(), files[i].name.end());
    if (!zip64.empty()) putZip64Extra(out, zip64);
  }
  // Must be measured before the ZIP64 record is appended, or that record would count as part of
  // the directory.
  const std::uint64_t directorySize = out.size() - directoryOffset;

  const bool needZip64 = files.size() >= kMax16 || directoryOffset >= kMax32 || directorySize >= kMax32;
  if (needZip64) {
    const std::uint64_t recordOffset = out.size();
    put32(out, kZip64EndOfCentralDirectory);
    // The size field leaves out the 4-byte signature and its own 8 bytes, hence the 12.
    put64(out, kZip64EndRecordSize - 12);
    put16(out, kMadeByUnix | kVersionZip64);
    put16(out, kVersionZip64);
    put32(out, 0);
    put32(out, 0);
    put64(out, files.size());
    put64(out, files.size());
    put64(out, directorySize);
    put64(out, directoryOffset);
    put32(out, kZip64Locator);
    put32(out, 0);
    put64(out, recordOffset);
    put32(out, 1);
  }
  const std::uint16_t count = files.size() >= kMax16 ? kMax16 : static_cast<std::uint16_t>(files.size());
  put32(out, kEndOfCentralDirectory);
  put16(out, 0);
  put16(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, clamp32(directorySize));
  put32(out, clamp32(directoryOffset));
  put16(out, 0);
  return out;
}

}  // namespace kn::core

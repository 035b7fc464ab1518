/*
 * Reads ZIP archives from memory. The end record, found by searching backwards, leads to the
 * central directory, whose records become the entries of a ZipArchive; an entry's data is located
 * through its local header only when asked for, then copied or inflated and compared with its
 * recorded size and CRC. Damage is reported by throwing MalformedDataError, which readZip can turn
 * into a callback for a single entry. The archive keeps a view of the caller's bytes, while
 * inflateLater copies what it needs.
 */
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

#include "bridge/app_error.h"
#include "core/import/text_decoding.h"
#include "core/import/zip_archive.h"
#include "core/import/zip_format.h"
#include "host/api/utf8.h"

namespace kn::core {

namespace {

using namespace zipformat;

[[noreturn]] void damaged(const std::string& message) { throw MalformedDataError(message); }

struct CentralDirectory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
};

// One central directory record after ZIP64 values are applied. The sizes and the CRC are taken
// from here, not from the local header.
struct CentralEntry {
  ZipEntryInfo info;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t localOffset = 0;
};

std::optional<std::size_t> findEndRecord(ByteView bytes) {
  if (bytes.size() < kEndRecordSize) return std::nullopt;
  const std::size_t last = bytes.size() - kEndRecordSize;
  // The comment after the end record has a 16-bit length, so the search goes back at most 65535
  // bytes: for 100000 bytes it covers positions 99978 down to 34443.
  const std::size_t first = last > kMax16 ? last - kMax16 : 0;
  // Testing before decrementing visits both ends and stops without wrapping when first is 0.
  for (std::size_t at = last + 1; at-- > first;) {
    // A signature found by chance, for instance inside a comment, is passed over when its comment
    // length would run beyond the end.
    if (read32(bytes, at) == kEndOfCentralDirectory && at + kEndRecordSize + read16(bytes, at + 20) <= bytes.size()) {
      return at;
    }
  }
  return std::nullopt;
}

CentralDirectory locateCentralDirectory(ByteView bytes) {
  const auto end = findEndRecord(bytes);
  if (!end) damaged("end of central directory not found");
  CentralDirectory dir{read32(bytes, *end + 16), read32(bytes, *end + 12), read16(bytes, *end + 10)};
  // The ZIP64 locator, when present, sits directly before the end record and gives the position of
  // the ZIP64 end record, whose values replace all three fields.
  if (*end >= kZip64LocatorSize && read32(bytes, *end - kZip64LocatorSize) == kZip64Locator) {
    const std::uint64_t at = read64(bytes, *end - kZip64LocatorSize + 8);
    if (at > bytes.size() || bytes.size() - at < kZip64EndRecordSize ||
        read32(bytes, at) != kZip64EndOfCentralDirectory) {
      damaged("damaged zip64 end of central directory");
    }
    dir.entries = read64(bytes, at + 32);
    dir.size = read64(bytes, at + 40);
    dir.offset = read64(bytes, at + 48);
  }
  // Subtracting after the first test avoids the sum offset + size, which could wrap for 64-bit
  // values.
  if (dir.offset > bytes.size() || dir.size > bytes.size() - dir.offset) damaged("truncated central directory");
  return dir;
}

// The UTF-8 name of an Info-ZIP Unicode Path extra field, when it describes `raw`: the
// field carries the CRC of the name it stands for, so a tool that renamed the entry
// without updating the field does not get its stale name back.
std::optional<std::string_view> unicodePath(ByteView raw, ByteView extra) {
  // Extra fields are a 2-byte id, a 2-byte length and that many bytes; a field running past the
  // end stops the walk.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = read16(extra, at);
    const std::size_t length = read16(extra, at + 2);
    if (at + 4 + length > extra.size()) break;
    // A version byte of 1 and a 4-byte CRC precede the name, hence at least 5 bytes and a name
    // starting at at + 9.
    if (id == kUnicodePathExtraId && length >= 5 && extra[at + 4] == 1 &&
        read32(extra, at + 5) == crc32_z(0, raw.data(), raw.size())) {
      const std::string_view name(reinterpret_cast<const char*>(extra.data() + at + 9), length - 5);
      if (utf8::isValid(name)) return name;
    }
    at += 4 + length;
  }
  return std::nullopt;
}

// Without the language-encoding flag, names are still UTF-8 in practice (the Linux zip
// command writes them so), or named in the Unicode Path field; only bytes that are
// neither become one character per byte.
std::string decodeName(ByteView raw, bool utf8Flag, ByteView extra) {
  const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  if (utf8Flag) return utf8::lossy(text);
  if (auto name = unicodePath(raw, extra)) return std::string(*name);
  if (utf8::isValid(text)) return std::string(text);
  std::string out;
  out.reserve(raw.size());
  // Each byte is used as a code point, which is what ISO 8859-1 means: E9 becomes U+00E9.
  for (std::uint8_t byte : raw) appendUtf8(out, byte);
  return out;
}

// Replaces the 32-bit fields marked as overflowing with their ZIP64 extra values.
void applyZip64Extra(ByteView extra, CentralEntry& entry, bool bigOriginal, bool bigCompressed, bool bigOffset) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = read16(extra, at);
    const std::size_t length = read16(extra, at + 2);
    if (at + 4 + length > extra.size()) break;
    if (id == kZip64ExtraId) {
      const ByteView field = extra.subspan(at + 4, length);
      std::size_t pos = 0;
      auto next = [&](std::uint64_t& target) {
        if (pos + 8 > field.size()) damaged("damaged zip64 extra field in " + entry.info.name);
        target = read64(field, pos);
        pos += 8;
      };
      // The field holds only the values that were marked, in this fixed order. If just the
      // compressed size is marked, it is the first 8 bytes.
      if (bigOriginal) next(entry.info.originalSize);
      if (bigCompressed) next(entry.info.compressedSize);
      if (bigOffset) next(entry.localOffset);
      return;
    }
    at += 4 + length;
  }
  if (bigOriginal || bigCompressed || bigOffset) damaged("missing zip64 extra field in " + entry.info.name);
}

std::vector<CentralEntry> readCentralDirectory(ByteView bytes, const CentralDirectory& dir) {
  std::vector<CentralEntry> entries;
  const ByteView cd = bytes.subspan(static_cast<std::size_t>(dir.offset), static_cast<std::size_t>(dir.size));
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < dir.entries; ++n) {
    // The entry count comes from the archive, so nothing is reserved for it; an inflated count
    // ends at the first record that does not fit. `at` never passes the end of cd, so the
    // subtraction cannot wrap.
    if (cd.size() - at < kCentralHeaderSize || read32(cd, at) != kCentralHeader) damaged("truncated central directory");
    const std::size_t nameLength = read16(cd, at + 28);
    const std::size_t extraLength = read16(cd, at + 30);
    const std::size_t commentLength = read16(cd, at + 32);
    if (cd.size() - at - kCentralHeaderSize < nameLength + extraLength + commentLength) {
      damaged("truncated central directory");
    }
    CentralEntry entry;
    entry.flags = read16(cd, at + 8);
    entry.method = read16(cd, at + 10);
    entry.crc = read32(cd, at + 16);
    entry.info.compressedSize = read32(cd, at + 20);
    entry.info.originalSize = read32(cd, at + 24);
    entry.localOffset = read32(cd, at + 42);
    const ByteView extra = cd.subspan(at + kCentralHeaderSize + nameLength, extraLength);
    // The name must be decoded before the ZIP64 step, whose error messages quote it.
    entry.info.name = decodeName(cd.subspan(at + kCentralHeaderSize, nameLength), entry.flags & kFlagUtf8Name, extra);
    // The comparisons are evaluated before the call, while the fields still hold their 32-bit
    // values.
    applyZip64Extra(extra, entry, entry.info.originalSize == kMax32, entry.info.compressedSize == kMax32,
                    entry.localOffset == kMax32);
    entries.push_back(std::move(entry));
    at += kCentralHeaderSize + nameLength + extraLength + commentLength;
  }
  return entries;
}

ByteView compressedData(ByteView bytes, const CentralEntry& entry) {
  const std::uint64_t at = entry.localOffset;
  if (at > bytes.size() || bytes.size() - at < kLocalHeaderSize || read32(bytes, at) != kLocalHeader) {
    damaged("bad local header for " + entry.info.name);
  }
  // The name and extra lengths are read from the local header because they may differ from those
  // in the central record.
  const std::uint64_t start = at + kLocalHeaderSize + read16(bytes, at + 26) + read16(bytes, at + 28);
  if (start > bytes.size() || entry.info.compressedSize > bytes.size() - start) {
    damaged("truncated data for " + entry.info.name);
  }
  return bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(entry.info.compressedSize));
}

// DEFLATE writes at most 258 bytes for two bits of input (one longest match).
constexpr std::uint64_t kMaxInflateRatio = 1032;

constexpr std::size_t kCheckWindowBytes = 65536;

// Inflates a raw DEFLATE stream of exactly `expected` bytes and answers their CRC-32.
// Into `out` when given, sized once from the recorded size but never past what the input
// could inflate to, so an entry is never copied while it grows and one that lies about
// its size costs no more than its data could; otherwise through a small window, so that
// checking an entry costs no memory of its size.
std::uint32_t inflateExactly(ByteView input, std::uint64_t expected, const std::string& name, Bytes* out) {
  z_stream stream{};
  // Negative window bits select a raw stream without a zlib header.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) damaged("cannot start inflating " + name);
  // Damage is thrown from the middle of the loop, so zlib's state is released by a destructor.
  struct Guard {
    z_stream* s;
    ~Guard() { inflateEnd(s); }
  } guard{&stream};
  // A 100-byte input that claims 1 GiB gets 103200 bytes. If that falls short of `expected`, the
  // size check after the loop fails.
  if (out) out->resize(std::min<std::uint64_t>(expected, input.size() * kMaxInflateRatio));
  const std::uint64_t capacity = out ? out->size() : expected;
  Bytes window(out ? 0 : kCheckWindowBytes);
  uLong crc = crc32_z(0, nullptr, 0);
  std::uint64_t produced = 0;
  std::size_t consumed = 0;
  std::uint8_t probe = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const bool full = produced == capacity;
    // An entry of size 0 starts out full, so zlib gets the probe's address and never an empty
    // buffer's null pointer.
    if (full) {
      // Every byte there is room for is out; the stream must end without producing more.
      stream.next_out = &probe;
      stream.avail_out = 1;
    } else if (out) {
      stream.next_out = out->data() + produced;
      // zlib counts in 32 bits, so larger buffers are handed over in slices, one per pass; the
      // input below is treated likewise.
      stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(capacity - produced, UINT32_MAX));
    } else {
      stream.next_out = window.data();
      stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(capacity - produced, window.size()));
    }
    const std::size_t chunk = std::min<std::size_t>(input.size() - consumed, UINT32_MAX);
    stream.next_in = const_cast<Bytef*>(input.data() + consumed);
    stream.avail_in = static_cast<uInt>(chunk);
    const uInt availOutBefore = stream.avail_out;
    status = inflate(&stream, Z_NO_FLUSH);
    consumed += chunk - stream.avail_in;
    const std::size_t wrote = availOutBefore - stream.avail_out;
    if (full && wrote > 0) damaged(name + " inflates beyond its recorded size");
    // The window is overwritten on the next pass, so its bytes must enter the checksum now; with
    // `out` the checksum is taken once at the end.
    if (!out) crc = crc32_z(crc, window.data(), wrote);
    produced += wrote;
    // Z_BUF_ERROR means no progress was possible. With the input used up and room left, the stream
    // was cut short; otherwise the next pass supplies more.
    if (status == Z_BUF_ERROR && consumed == input.size() && stream.avail_out > 0)
      damaged("truncated data for " + name);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) damaged("corrupt data in " + name);
  }
  if (produced != expected) damaged(name + " does not match its recorded size");
  return static_cast<std::uint32_t>(out ? crc32_z(crc, out->data(), out->size()) : crc);
}

// The data of the entry whose compressed bytes are `input` into `out`, or only checked
// when there is none.
void extractFrom(ByteView input, const CentralEntry& entry, Bytes* out) {
  const std::string& name = entry.info.name;
  if (entry.flags & kFlagEncrypted) damaged("encrypted entry " + name);
  std::uint32_t crc = 0;
  if (entry.method == kMethodStored) {
    // Stored bytes are the data itself, so the two sizes must agree; `input` already has the
    // compressed size.
    if (entry.info.compressedSize != entry.info.originalSize) damaged(name + " does not match its recorded size");
    if (out) out->assign(input.begin(), input.end());
    crc = static_cast<std::uint32_t>(crc32_z(0, input.data(), input.size()));
  } else if (entry.method == kMethodDeflate) {
    crc = inflateExactly(input, entry.info.originalSize, name, out);
  } else {
    damaged("unsupported compression method " + std::to_string(entry.method) + " in " + name);
  }
  // By now `out` is filled, so a caller must discard it when this throws.
  if (crc != entry.crc) damaged("checksum mismatch in " + name);
}

void extract(ByteView bytes, const CentralEntry& entry, Bytes* out) {
  extractFrom(compressedData(bytes, entry), entry, out);
}

}  // namespace

// Completes the type that the header only declares. Destroying the entries vector needs the full
// type, which is why the destructor is defined below and not in the class.
struct ZipArchive::Entry : CentralEntry {};

ZipArchive::ZipArchive(ByteView bytes) : bytes_(bytes) {
  for (CentralEntry& entry : readCentralDirectory(bytes, locateCentralDirectory(bytes)))
    entries_.push_back(Entry{std::move(entry)});
}

ZipArchive::~ZipArchive() = default;

std::size_t ZipArchive::size() const { return entries_.size(); }

// An index out of range throws std::out_of_range, not MalformedDataError, here and in the methods
// below.
const ZipEntryInfo& ZipArchive::info(std::size_t index) const { return entries_.at(index).info; }

Bytes ZipArchive::inflate(std::size_t index) const {
  Bytes data;
  extract(bytes_, entries_.at(index), &data);
  return data;
}

void ZipArchive::check(std::size_t index) const { extract(bytes_, entries_.at(index), nullptr); }

std::function<Bytes()> ZipArchive::inflateLater(std::size_t index) const {
  const CentralEntry& entry = entries_.at(index);
  // Locating the data now means that a bad local header or truncated data throws from inflateLater
  // itself, not from the function it returns.
  const ByteView input = compressedData(bytes_, entry);
  // std::function may be copied; sharing the buffer keeps those copies from duplicating the
  // compressed bytes.
  auto compressed = std::make_shared<const Bytes>(input.begin(), input.end());
  return [compressed, entry] {
    Bytes data;
    extractFrom(*compressed, entry, &data);
    return data;
  };
}

std::vector<ZipFile> readZip(ByteView bytes, const ZipFilter& filter, const ZipLimits& limits,
                             const ZipDamageFn& onDamaged) {
  const ZipArchive archive(bytes);
  std::vector<ZipFile> files;
  std::unordered_map<std::string, std::size_t> position;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < archive.size(); ++i) {
    const ZipEntryInfo& info = archive.info(i);
    if (filter && !filter(info)) continue;
    // total never exceeds the limit, so the subtraction cannot wrap. This failure ends the whole
    // read even when onDamaged is given.
    if (info.originalSize > limits.maxTotalBytes - total) {
      damaged("uncompressed data exceeds " + std::to_string(limits.maxTotalBytes) + " bytes");
    }
    // Counted before inflating, so damaged entries and repeated names use up the limit too.
    total += info.originalSize;
    Bytes data;
    try {
      data = archive.inflate(i);
    } catch (const MalformedDataError& e) {
      if (!onDamaged) throw;
      onDamaged(info.name, e.what());
      continue;
    }
    // files.size() is the index that a new name will take. Since this runs only after inflating
    // succeeds, a damaged repeat leaves the earlier bytes in place.
    const auto [it, inserted] = position.try_emplace(info.name, files.size());
    if (inserted) {
      files.push_back(ZipFile{info.name, std::move(data)});
    } else {
      files[it->second].data = std::move(data);
    }
  }
  return files;
}

}  // namespace kn::core

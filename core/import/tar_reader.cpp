/*
 * Walks a tar archive in memory, one 512-byte header at a time, checking checksum and size before
 * touching the data behind it. Headers that only carry a name for a later entry are held as
 * pending state and used up by the next real entry, whose data is a view into the input. Damage
 * throws while no header has been accepted and otherwise ends the walk with a warning; the offset
 * advances only after a header has passed its checks.
 */
#include "core/import/tar_reader.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "bridge/app_error.h"
#include "core/import/ascii.h"
#include "host/api/utf8.h"
#include "i18n/texts.h"

namespace kn::core {

namespace {

constexpr std::size_t kBlock = 512;

bool allZero(ByteView bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string_view asText(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::string_view upToNul(ByteView bytes) {
  const std::string_view text = asText(bytes);
  return text.substr(0, text.find('\0'));
}

// Octal text up to the first NUL, trimmed; empty reads as 0.
std::optional<std::uint64_t> readOctal(ByteView field) {
  const std::string_view text = trimXmlSpace(upToNul(field));
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    // Another digit would push bits out of 64, so the field counts as unreadable instead of
    // wrapping.
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// A size that cannot fit in 64 bits can never fit in the input either, so it saturates.
std::optional<std::uint64_t> readSize(ByteView field) {
  // A set top bit marks a binary, big-endian size; the other seven bits of that byte are its
  // highest part.
  if ((field[0] & 0x80) == 0) return readOctal(field);
  std::uint64_t value = field[0] & 0x7F;
  for (std::size_t i = 1; i < field.size(); ++i) {
    if (value > (UINT64_MAX >> 8)) return UINT64_MAX;
    value = (value << 8) | field[i];
  }
  return value;
}

bool checksumMatches(ByteView header) {
  const auto stored = readOctal(header.subspan(148, 8));
  if (!stored) return false;
  std::uint64_t sum = 0;
  // The checksum's own eight bytes count as spaces, since a writer sums the header before filling
  // them in.
  for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? 32 : header[i];
  return sum == *stored;
}

// Returns the `path` record of a PAX extended header, if any.
std::optional<std::string> paxPath(ByteView data) {
  std::optional<std::string> path;
  std::string_view rest = asText(data);
  while (!rest.empty()) {
    std::size_t length = 0;
    std::size_t i = 0;
    // Stopping once length exceeds the remaining text keeps a long run of digits from overflowing.
    while (i < rest.size() && isAsciiDigit(rest[i]) && length <= rest.size()) {
      length = length * 10 + static_cast<std::size_t>(rest[i] - '0');
      ++i;
    }
    // A record's length counts itself: in "20 path=pax/wins.md\n" the 20 covers digits, space and
    // newline, leaving 17 characters from i + 1 = 3. A malformed record ends the scan but keeps a
    // path already found.
    if (length == 0 || length > rest.size() || i >= rest.size() || rest[i] != ' ' || i + 1 >= length) break;
    std::string_view record = rest.substr(i + 1, length - i - 1);
    if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
    const auto equals = record.find('=');
    if (equals != std::string_view::npos && record.substr(0, equals) == "path") {
      path = utf8::lossy(record.substr(equals + 1));
    }
    rest.remove_prefix(length);
  }
  return path;
}

[[noreturn]] void notTar() { throw MalformedDataError("Not a valid tar archive"); }

}  // namespace

TarResult readTar(ByteView bytes, i18n::Language language) {
  TarResult result;
  std::optional<std::string> pendingPaxPath;
  std::optional<std::string> pendingLongName;
  bool anyEntry = false;  // any header read, so later damage only ends the walk
  std::size_t offset = 0;
  bool walkedToEnd = true;
  while (bytes.size() - offset >= kBlock) {
    const ByteView header = bytes.subspan(offset, kBlock);
    if (allZero(header)) {
      walkedToEnd = false;
      break;
    }
    if (!checksumMatches(header)) {
      if (!anyEntry) notTar();
      result.warnings.push_back(
          i18n::t(language, "import.tarBadChecksum", {{"offset", static_cast<std::int64_t>(offset)}}));
      walkedToEnd = false;
      break;
    }
    const auto size = readSize(header.subspan(124, 12));
    if (!size) {
      if (!anyEntry) notTar();
      result.warnings.push_back(
          i18n::t(language, "import.tarBadSize", {{"offset", static_cast<std::int64_t>(offset)}}));
      walkedToEnd = false;
      break;
    }
    const char type = header[156] == 0 ? '0' : static_cast<char>(header[156]);
    const std::size_t dataStart = offset + kBlock;
    // Comparing with what is left, rather than adding size to dataStart, cannot overflow even for
    // a saturated size.
    if (*size > bytes.size() - dataStart) {
      if (!anyEntry) notTar();
      result.warnings.push_back(i18n::t(language, "import.tarTruncated"));
      walkedToEnd = false;
      break;
    }
    const ByteView data = bytes.subspan(dataStart, static_cast<std::size_t>(*size));
    // Data is padded to whole blocks: 700 bytes occupy (700 + 511) / 512 * 512 = 1024.
    const std::size_t padded = (static_cast<std::size_t>(*size) + kBlock - 1) / kBlock * kBlock;
    // The last padding may be cut off; the clamp keeps bytes.size() - offset from wrapping around.
    offset = std::min(bytes.size(), dataStart + padded);
    anyEntry = true;

    if (type == 'x') {
      pendingPaxPath = paxPath(data);
      continue;
    }
    // Skipped without clearing the pending names, which still belong to the next real entry.
    if (type == 'g' || type == 'K') continue;
    if (type == 'L') {
      pendingLongName = utf8::lossy(upToNul(data));
      continue;
    }
    std::string name = utf8::lossy(upToNul(header.subspan(0, 100)));
    if (asText(header.subspan(257, 6)) == std::string_view("ustar\0", 6)) {
      const std::string prefix = utf8::lossy(upToNul(header.subspan(345, 155)));
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    if (pendingPaxPath) {
      name = std::move(*pendingPaxPath);
    } else if (pendingLongName) {
      name = std::move(*pendingLongName);
    }
    pendingPaxPath.reset();
    pendingLongName.reset();
    result.entries.push_back(TarEntry{std::move(name), type, data});
  }
  // Here fewer than 512 bytes are left and no end marker was seen.
  if (walkedToEnd && !allZero(bytes.subspan(offset)))
    result.warnings.push_back(i18n::t(language, "import.tarTrailingGarbage"));
  // Also catches non-zero input shorter than a block and archives holding nothing but name
  // headers.
  if (result.entries.empty() && !allZero(bytes)) notTar();
  return result;
}

}  // namespace kn::core

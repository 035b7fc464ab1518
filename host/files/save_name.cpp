/*
 * Cleans a suggested file name, decodes form values and builds temporary names, all on UTF-8 text.
 * cleanSaveName first makes its input valid UTF-8, then replaces forbidden characters, trims the
 * end, guards device names and fits the result to two length limits, in that order. The helpers
 * that step through or cut text rely on that validity to find character boundaries.
 */
#include "host/files/save_name.h"

#include <array>
#include <functional>

#include "host/api/utf8.h"

namespace kn::host {

namespace {

constexpr std::size_t kMaxNameUnits = 255;  // UTF-16 units, the Windows limit
constexpr std::size_t kMaxNameBytes = 255;  // bytes, the Linux limit
constexpr std::size_t kMaxExtensionUnits = 16;
// Around the name in ".{name}.{suffix}.tmp": two dots and ".tmp"; then "." and 16 hex
// that the durable writer appends when the first temporary name is taken.
constexpr std::size_t kTempFixedBytes = 1 + 1 + 4 + 1 + 16;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects the lead byte of a valid sequence. A continuation byte would be taken for a two-byte
// lead, so cleanSaveName runs utf8::lossy before it walks the text.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// C2 85 gives 0x02 << 6 | 0x05 = 0x85, which replaced() then sees as one C1 control.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (len) {
    case 1:
      return b(0);
    case 2:
      return char32_t(b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3:
      return char32_t(b(0) & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default:
      return char32_t(b(0) & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 | char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
}

bool replaced(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '/':
    case ':':
    case '"':
    case '*':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

void trimTrailing(std::string& s, std::string_view chars) {
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.pop_back();
}

bool isDeviceName(std::string_view name) {
  // The part before the first dot decides, without its trailing spaces: "nul .tar.gz" is compared
  // as "NUL".
  std::string base(name.substr(0, name.find('.')));
  trimTrailing(base, " ");
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (std::string_view fixed : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (base == fixed) return true;
  if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view digit = std::string_view(base).substr(3);
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";  // ¹ ² ³
}

// The longest prefix of at most `bytes` bytes that splits no character.
std::string truncateBytes(std::string_view s, std::size_t bytes) {
  // Past this return s[bytes] exists and is the first byte to drop. While it is a continuation
  // byte the cut would split a character, so it moves back: two four-byte emoji cut to 6 bytes end
  // at 4.
  if (s.size() <= bytes) return std::string(s);
  while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80) --bytes;
  return std::string(s.substr(0, bytes));
}

// Cuts `name` to `limit` as measured by `length`, keeping a short extension.
std::string fitName(const std::string& name, std::size_t limit,
                    const std::function<std::size_t(std::string_view)>& length,
                    const std::function<std::string(std::string_view, std::size_t)>& truncate) {
  if (length(name) <= limit) return name;
  std::string_view stem = name;
  std::string_view extension;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0 && utf8::utf16Length(stem.substr(dot)) <= kMaxExtensionUnits) {
    extension = stem.substr(dot);
    stem = stem.substr(0, dot);
  }
  // The subtraction cannot wrap: 16 UTF-16 units take at most 48 bytes, well below 255. For 297
  // letters plus ".md" the stem is cut to 255 - 3 = 252.
  std::string cut = truncate(stem, limit - length(extension));
  trimTrailing(cut, ". ");
  return cut.append(extension);
}

}  // namespace

std::string decodeFormValue(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 && hexValue(encoded[i + 2]) >= 0) {
      out.push_back(char(hexValue(encoded[i + 1]) << 4 | hexValue(encoded[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  // Validity is judged once all bytes are joined, because one character may span several escapes,
  // as in %D0%AF.
  return utf8::lossy(out);
}

std::string cleanSaveName(std::string_view input) {
  const std::string valid = utf8::lossy(input);
  std::string name;
  name.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t len = sequenceLength(static_cast<unsigned char>(valid[i]));
    if (replaced(decodeAt(valid, i, len)))
      name.push_back('_');
    else
      name.append(valid, i, len);
    i += len;
  }
  trimTrailing(name, ". ");
  // Prefixed before fitting, so the underscore counts towards the limits.
  if (isDeviceName(name)) name.insert(0, "_");
  name = fitName(name, kMaxNameUnits, utf8::utf16Length, utf8::truncateUtf16);
  // The second cut only shortens, so the unit limit still holds. 200 emoji plus ".md" shrink to
  // 126 emoji by units (252 / 2), then to 63 by bytes (252 / 4).
  name = fitName(
      name, kMaxNameBytes, [](std::string_view s) { return s.size(); }, truncateBytes);
  return name.empty() ? "file" : name;
}

std::string temporarySaveName(std::string_view fileName, std::string_view suffix) {
  // An 8-byte suffix leaves 255 - 23 - 8 = 224 bytes for the name. The suffix must not exceed 232
  // bytes, since the unsigned subtraction would wrap.
  const std::size_t room = kMaxNameBytes - kTempFixedBytes - suffix.size();
  return "." + truncateBytes(fileName, room) + "." + std::string(suffix) + ".tmp";
}

}  // namespace kn::host

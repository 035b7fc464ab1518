#include "host/api/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kn::utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i]; advances i. Invalid input yields U+FFFD and one byte.
char32_t next(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + n > s.size() || b(i + 1) < lo || b(i + 1) > hi) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) {
      ++i;
      return kReplacement;
    }
  }
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  i += n;
  return cp;
}

bool nextValid(std::string_view s, std::size_t& i) {
  std::size_t start = i;
  char32_t cp = next(s, i);
  // A literal U+FFFD in the input is three bytes; a decoding failure consumed one.
  return !(cp == kReplacement && i - start == 1);
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Every cell the database answers is checked, so text of ASCII and two-byte letters
// (Cyrillic among them) goes a block at a time: each byte's top bits mark it as ASCII, a
// lead (110xxxxx) or a continuation (10xxxxxx), and the block is valid when every
// continuation follows a lead. `lettersOnly` answers that, given whether the byte before
// the block is a lead, and tells whether the block's last byte is one.
struct EightBytes {
  static constexpr std::size_t kSize = 8;
  static bool lettersOnly(const char* p, bool leadBefore, bool& leadAtEnd) {
    constexpr std::uint64_t kTop = 0x8080808080808080ULL;
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const std::uint64_t high = word & kTop, bit6 = (word << 1) & kTop, bit5 = (word << 2) & kTop;
    const std::uint64_t lead = high & bit6 & ~bit5, continuation = high & ~bit6;
    // C0 and C1 would lead overlong forms.
    const std::uint64_t overlong = lead & ~(((word & 0x1E1E1E1E1E1E1E1EULL) + 0x7F7F7F7F7F7F7F7FULL) & kTop);
    leadAtEnd = lead >> 63;
    return !(high & bit6 & bit5) && !overlong && continuation == ((lead << 8) | (leadBefore ? 0x80 : 0));
  }
};

#if defined(__SSE2__)
// The same check on sixteen bytes, with a mask bit per byte (every x86-64 has SSE2).
struct SixteenBytes {
  static constexpr std::size_t kSize = 16;
  static bool lettersOnly(const char* p, bool leadBefore, bool& leadAtEnd) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v2 = _mm_add_epi8(v, v);
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    const unsigned bit6 = static_cast<unsigned>(_mm_movemask_epi8(v2));
    const unsigned bit5 = static_cast<unsigned>(_mm_movemask_epi8(_mm_add_epi8(v2, v2)));
    const unsigned overlong = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))), _mm_set1_epi8(static_cast<char>(0xC0)))));
    const unsigned lead = high & bit6 & ~bit5, continuation = high & ~bit6;
    leadAtEnd = (lead >> 15) & 1;
    return !(high & bit6 & bit5) && !overlong && continuation == (((lead << 1) | (leadBefore ? 1 : 0)) & 0xFFFF);
  }
};
#endif

// Advances `i` over whole blocks; a block that is not all letters is decoded character by
// character, from the one that starts in or just before it.
template <class Block>
bool scanLetterBlocks(std::string_view bytes, std::size_t& i, bool& leadBefore) {
  while (i + Block::kSize <= bytes.size()) {
    bool leadAtEnd = false;
    if (Block::lettersOnly(bytes.data() + i, leadBefore, leadAtEnd)) {
      leadBefore = leadAtEnd;
      i += Block::kSize;
      continue;
    }
    if (leadBefore) --i;
    leadBefore = false;
    for (const std::size_t end = i + Block::kSize; i < end;)
      if (!nextValid(bytes, i)) return false;
  }
  return true;
}

std::size_t units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

}  // namespace

bool isValid(std::string_view bytes) {
  std::size_t i = 0;
  bool leadBefore = false;
#if defined(__SSE2__)
  if (!scanLetterBlocks<SixteenBytes>(bytes, i, leadBefore)) return false;
#endif
  if (!scanLetterBlocks<EightBytes>(bytes, i, leadBefore)) return false;
  if (leadBefore) --i;
  while (i < bytes.size())
    if (!nextValid(bytes, i)) return false;
  return true;
}

std::string lossy(std::string_view bytes) {
  if (isValid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) append(out, next(bytes, i));
  return out;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = next(text, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      append(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append(out, kReplacement);
    } else {
      append(out, u);
    }
  }
  return out;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) n += units(next(text, i));
  return n;
}

int compareUtf16(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = next(a, i), y = next(b, j);
    if (x == y) continue;
    // Astral characters sort as their lead surrogate (0xD800..) would.
    auto key = [](char32_t cp) -> char32_t { return cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp; };
    char32_t kx = key(x), ky = key(y);
    if (kx != ky) return kx < ky ? -1 : 1;
    return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string truncateUtf16(std::string_view text, std::size_t limit) {
  std::size_t used = 0, i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    std::size_t u = units(next(text, i));
    if (used + u > limit) return std::string(text.substr(0, start));
    used += u;
  }
  return std::string(text);
}

}  // namespace kn::utf8

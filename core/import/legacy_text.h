#pragma once
// Text files that other programs wrote in a legacy encoding (Windows-1251, KOI8-R,
// Windows-1252…) are read in that encoding rather than as mangled UTF-8. Pure; safe on
// any thread.

#include <string>

#include "core/import/bytes.h"

namespace kn::core {

struct DecodedText {
  std::string text{};      // UTF-8
  std::string encoding{};  // the encoding detected for bytes that are not UTF-8, else empty
  bool replaced = false;   // not UTF-8, and no encoding recognised: undecodable bytes replaced
};

// UTF-8 as it is; anything else in the encoding ICU's detector is confident of, or as
// UTF-8 with replacement characters when it is not.
DecodedText decodeTextFile(ByteView bytes);

}  // namespace kn::core

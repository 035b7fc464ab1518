#pragma once
// Building small archives in tests and benchmarks: tar files the way Joplin writes
// them, and JEX item files.

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/import/bytes.h"

namespace kn::core::import_test {

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A ustar archive of regular files (names up to 100 bytes), ended by two zero blocks.
inline Bytes tarOf(const std::vector<std::pair<std::string, Bytes>>& files) {
  Bytes out;
  for (const auto& [name, data] : files) {
    std::uint8_t header[512] = {};
    std::memcpy(header, name.data(), std::min<std::size_t>(name.size(), 100));
    std::memcpy(header + 100, "0000644", 7);
    std::snprintf(reinterpret_cast<char*>(header + 124), 12, "%011llo", static_cast<unsigned long long>(data.size()));
    header[156] = '0';
    std::memcpy(header + 257,
                "ustar\0"
                "00",
                8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32 : header[i];
    std::snprintf(reinterpret_cast<char*>(header + 148), 8, "%06o", sum);
    header[155] = ' ';
    out.insert(out.end(), header, header + 512);
    out.insert(out.end(), data.begin(), data.end());
    out.resize((out.size() + 511) / 512 * 512, 0);
  }
  out.resize(out.size() + 1024, 0);
  return out;
}

// A JEX item file: title, empty line, body, empty line, metadata.
inline std::string jexItem(const std::string& title, const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& metadata) {
  std::string text = title + "\n\n" + body + (body.empty() ? "" : "\n\n");
  for (std::size_t i = 0; i < metadata.size(); ++i)
    text += metadata[i].first + ": " + metadata[i].second + (i + 1 < metadata.size() ? "\n" : "");
  return text;
}

}  // namespace kn::core::import_test

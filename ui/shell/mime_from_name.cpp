/*
 * Finds a media type from the file name alone, by an exact match of the lowercased extension
 * against a fixed table; the file itself is never opened.
 */
#include "ui/shell/mime_from_name.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kn::ui {

std::string mimeFromName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
      {"avif", "image/avif"},
      {"pdf", "application/pdf"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"json", "application/json"},
      {"zip", "application/zip"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
      {"md", "text/markdown"},
  }};
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    // "Photo.JPG" ends up as "jpg" and gives image/jpeg. "a.tar.gz" leaves "gz", which the table
    // lacks, and a trailing dot leaves an empty extension; both fall through to the default.
    std::string ext(name.substr(dot + 1));
    // Taking unsigned char matters: tolower is undefined for the negative values a plain char can
    // hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [known, type] : kTypes) {
      if (ext == known) return std::string(type);
    }
  }
  return "application/octet-stream";
}

}  // namespace kn::ui

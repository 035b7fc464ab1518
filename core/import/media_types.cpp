/*
 * Answers both directions of the extension and media type mapping from one static table, scanned
 * from the top until the first match. Forward, the path is cut down to its extension before the
 * scan; backward, the type is compared whole, so the order of rows decides which extension a
 * shared type gets.
 */
#include "core/import/media_types.h"

#include <utility>

#include "core/import/ascii.h"
#include "core/import/path_names.h"

namespace kn::core {

namespace {

// Order matters for the reverse lookup: the first extension of a type wins, and jpg
// and tiff are listed before their longer or shorter spellings for that reason.
constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"bmp", "image/bmp"},
    {"heic", "image/heic"},
    {"tiff", "image/tiff"},
    {"tif", "image/tiff"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"html", "text/html"},
    {"csv", "text/csv"},
    {"json", "application/json"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"zip", "application/zip"},
};

}  // namespace

std::string mimeForPath(std::string_view path) {
  // extensionOf returns lower case, the table's spelling, so Photo.JPEG finds the jpeg row.
  const std::string ext = extensionOf(path);
  for (const auto& [extension, type] : kTypes) {
    if (extension == ext) return std::string(type);
  }
  return "application/octet-stream";
}

std::string extensionForMime(std::string_view mime) {
  // The whole string must match: a type with parameters, such as "text/html; charset=utf-8", finds
  // no row and gives the empty result.
  const std::string wanted = asciiLower(mime);
  for (const auto& [extension, type] : kTypes) {
    if (type == wanted) return std::string(extension);
  }
  return {};
}

}  // namespace kn::core

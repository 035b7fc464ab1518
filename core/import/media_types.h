#pragma once
// The media types the importers and the exporter know, by file extension.

#include <string>
#include <string_view>

namespace kn::core {

// Type for the path's extension (any case); "application/octet-stream" when unknown.
std::string mimeForPath(std::string_view path);
// Extension (without ".") for a type (any case); empty when unknown.
std::string extensionForMime(std::string_view mime);

}  // namespace kn::core

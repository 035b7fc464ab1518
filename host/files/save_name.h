#pragma once
// The file name offered by the save dialog, made safe from a name the page suggests.
// The rules keep Windows' reserved names and lengths too, since saved files travel.

#include <string>
#include <string_view>

namespace kn::host {

// application/x-www-form-urlencoded decoding of one value: "+" is a space, "%XX" a byte
// (a "%" without two hex digits stays as it is); invalid UTF-8 becomes U+FFFD.
std::string decodeFormValue(std::string_view encoded);

// Replaces path separators, ":", control characters and "*<>?\|" with "_", drops
// trailing dots and spaces, prefixes Windows device names (CON.txt -> _CON.txt), keeps
// the name within 255 UTF-16 units and 255 UTF-8 bytes (keeping a short extension) and
// answers "file" for an empty result.
std::string cleanSaveName(std::string_view name);

// ".{name}.{suffix}.tmp" within the file-name limit: the name is shortened (never
// inside a character) so that even the writer's fallback suffix fits.
std::string temporarySaveName(std::string_view fileName, std::string_view suffix);

}  // namespace kn::host

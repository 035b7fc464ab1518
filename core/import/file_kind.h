#pragma once
// Recognising what a file really is, so that a wrong choice in the import dialog gets a
// clear message before any parsing starts.

#include <optional>
#include <string>
#include <string_view>

#include "core/import/bytes.h"

namespace kn::core {

// One of "zip", "gzip", "tar", "enex", "xml", "text", "unknown", from the first bytes.
std::string sniffKind(ByteView bytes);

// Null when the file fits the import kind ("jex", "mdzip", "md", "enex"; "md" is never
// checked); else a sentence naming the file (empty `fileName`: none), what it is and
// what is needed, with a hint where one helps. English for language "en", Russian for
// any other.
std::optional<std::string> kindMismatchMessage(std::string_view importKind, ByteView bytes, std::string_view fileName,
                                               std::string_view language);

}  // namespace kn::core

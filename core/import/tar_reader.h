#pragma once
// A tolerant reader of tar archives (ustar, GNU long names, PAX paths), as Joplin's JEX
// export writes them. Entry names are data: nothing here touches the file system.
// Works on memory only; safe to call from any thread.

#include <string>
#include <vector>

#include "core/import/bytes.h"
#include "i18n/language.h"

namespace kn::core {

struct TarEntry {
  std::string name;
  char type = '0';  // the header's type flag, NUL read as '0'
  ByteView data;    // inside the archive's bytes: valid while they are
};

struct TarResult {
  std::vector<TarEntry> entries;
  std::vector<std::string> warnings;
};

// Reads every entry up to the end marker. Damage after the first entry ends the walk
// with a warning and keeps what was read; a bad or truncated first header, or input
// with nothing readable in it, throws MalformedDataError "Not a valid tar archive".
// Entry data never exceeds the input, whatever the size fields claim. Warnings are in
// `language`.
TarResult readTar(ByteView bytes, i18n::Language language = i18n::Language::En);

}  // namespace kn::core

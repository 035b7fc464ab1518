#pragma once
// The command-line tool's own texts in Russian and English; everything the vault itself
// reports comes from the shared tables in i18n/.

#include <string>
#include <string_view>

#include "i18n/interpolate.h"
#include "i18n/language.h"

namespace kn::cli {

// The text for `key` with `{name}` placeholders filled; the key itself when unknown.
std::string text(i18n::Language language, std::string_view key, const i18n::Values& values = {});

}  // namespace kn::cli

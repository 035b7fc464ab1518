#pragma once
// A text of the screens by key, from whichever table holds it: the desktop table (with
// its Linux wording) first, then the shared one. Any thread.

#include <QString>

#include <string_view>

#include "i18n/texts.h"

namespace kn::ui {

inline QString screenText(i18n::Language language, std::string_view key, const i18n::Values& values = {},
                          i18n::KeyStorage storage = i18n::KeyStorage::Keyring) {
  std::string text = i18n::t(language, key, values, storage);
  if (text == key) text = i18n::tr(language, key, values);
  return QString::fromStdString(text);
}

inline QString screenText(const i18n::Texts& texts, std::string_view key, const i18n::Values& values = {}) {
  return screenText(texts.language(), key, values, texts.keyStorage());
}

}  // namespace kn::ui

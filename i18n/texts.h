#pragma once
// Text lookup by key: every text the user sees comes from here, in Russian or English.
//
// `tr` reads the shared table: a key maps to a text or to a plural set, whose form is
// chosen by the value "count" (a missing count counts as 0). `t` reads the desktop table
// and shows its macOS wording in Linux terms (desktop_text.h). Both then fill `{name}`
// placeholders from `values`. A key that is in neither table comes back as the key itself,
// so the omission shows on screen. The free functions may be called from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/desktop_text.h"
#include "i18n/interpolate.h"
#include "i18n/language.h"

namespace kn::i18n {

std::string tr(Language language, std::string_view key, const Values& values = {});
std::string t(Language language, std::string_view key, const Values& values = {},
              KeyStorage storage = KeyStorage::Keyring);

// The current interface language of a window and the texts in it. Starts in English until
// the preference is resolved. `language()` may be read from any thread; `setLanguage`,
// `subscribe` and `unsubscribe` belong to the thread that owns the window.
class Texts {
 public:
  using Listener = std::function<void(Language)>;

  explicit Texts(KeyStorage storage = KeyStorage::Keyring) : storage_(storage) {}

  Language language() const { return language_.load(); }
  KeyStorage keyStorage() const { return storage_; }

  // Tells the listeners, in subscription order, only when the language really changes;
  // answers whether it did.
  bool setLanguage(Language language);
  // Answers a token for `unsubscribe`.
  int subscribe(Listener listener);
  void unsubscribe(int token);

  std::string tr(std::string_view key, const Values& values = {}) const;
  std::string t(std::string_view key, const Values& values = {}) const;

 private:
  std::atomic<Language> language_{Language::En};
  KeyStorage storage_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextToken_ = 1;
};

}  // namespace kn::i18n

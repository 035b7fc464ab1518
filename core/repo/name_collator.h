#pragma once
// Locale-aware ordering of notebook titles and tag names in the interface language.
// Thread-safe: `setLanguage` may run while other threads compare; each comparison uses
// the collator that was current when it started.

#include <memory>
#include <mutex>
#include <string_view>

#include <unicode/uversion.h>

#include "i18n/language.h"

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace kn::core {

class NameCollator {
 public:
  explicit NameCollator(i18n::Language language = i18n::Language::En);
  ~NameCollator();

  void setLanguage(i18n::Language language);
  // Negative, zero or positive as `a` sorts before, with or after `b`. Falls back to
  // UTF-16 order when ICU offers no collator.
  int compare(std::string_view a, std::string_view b) const;

 private:
  std::shared_ptr<const icu::Collator> current() const;

  mutable std::mutex mutex_;
  std::shared_ptr<const icu::Collator> collator_;
};

}  // namespace kn::core

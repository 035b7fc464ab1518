/*
 * Compares names with an ICU collator for the chosen language, held by a shared pointer that can
 * be swapped at run time. Each comparison takes its own copy of the pointer under the mutex and
 * then works without the lock.
 */
#include "core/repo/name_collator.h"

#include <string>

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include "host/api/utf8.h"

namespace kn::core {
namespace {

std::shared_ptr<const icu::Collator> makeCollator(i18n::Language language) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string code(i18n::languageCode(language));
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(code.c_str()), status));
  // A null result is stored like any other and sends compare to its UTF-16 order.
  if (U_FAILURE(status)) return nullptr;
  return std::shared_ptr<const icu::Collator>(std::move(collator));
}

}  // namespace

NameCollator::NameCollator(i18n::Language language) : collator_(makeCollator(language)) {}
NameCollator::~NameCollator() = default;

void NameCollator::setLanguage(i18n::Language language) {
  // Built before locking, so comparing threads wait only for the pointer swap.
  auto collator = makeCollator(language);
  std::lock_guard lock(mutex_);
  collator_ = std::move(collator);
}

std::shared_ptr<const icu::Collator> NameCollator::current() const {
  std::lock_guard lock(mutex_);
  return collator_;
}

int NameCollator::compare(std::string_view a, std::string_view b) const {
  // This copy keeps the collator alive if setLanguage replaces it during the comparison.
  const auto collator = current();
  if (!collator) return utf8::compareUtf16(a, b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return utf8::compareUtf16(a, b);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace kn::core

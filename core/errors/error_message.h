#pragma once
// The text shown for a failure in toasts, dialogs and kestrelnote-cli's messages: known
// kinds and server codes in the interface language, anything else by its own message.
// Plain C++, so the tool words failures exactly as the screens do.

#include <exception>
#include <string>

#include "i18n/language.h"

namespace kn::core {

std::string errorMessage(const std::exception& error, i18n::Language language);
// A non-std exception reads as "unknown error".
std::string errorMessage(const std::exception_ptr& error, i18n::Language language);

// For attachment failures: the size limit for AttachmentTooLargeError, else the message.
std::string attachmentErrorMessage(const std::exception& error, i18n::Language language);

}  // namespace kn::core

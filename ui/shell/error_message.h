#pragma once
// The screens' name for the failure texts, which live in core so kestrelnote-cli words
// failures exactly as they do.

#include "core/errors/error_message.h"

namespace kn::ui {

using core::attachmentErrorMessage;
using core::errorMessage;

}  // namespace kn::ui

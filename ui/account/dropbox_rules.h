#pragma once
// The Dropbox dialog's rules that need no widget: how a failed start reads, and when the
// password form may continue.

#include <exception>
#include <optional>
#include <string>

#include "i18n/language.h"

namespace kn::ui {

enum class DropboxDialogStep { Wait, Create, Open, Failed };

// None for a cancelled authorization, which the dialog ignores; the time-out and the busy
// ports have texts of their own; anything else is "Couldn't connect Dropbox." and the error.
std::optional<std::string> dropboxStartFailureText(i18n::Language language, const std::exception_ptr& failure);

// Open: a password is typed. Create: it is strong enough and the repeat equals it.
bool canContinue(DropboxDialogStep step, const std::string& password, const std::string& repeat);

// Under the create form's fields: the strength error, else the mismatch once a repeat is
// typed, else the strength warning; empty when there is nothing to say.
std::string createHint(i18n::Language language, const std::string& password, const std::string& repeat);

}  // namespace kn::ui

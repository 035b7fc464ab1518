#pragma once
// What the cloud account's details show and how their forms judge input, without widgets:
// the usage lines, the new-password checks, the toast after a change, the device rows and
// how a refused credential reads.

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "i18n/language.h"
#include "sync/cloud/auth_client.h"

namespace kn::ui {

// Traffic, devices, attachments and history, in that order.
std::vector<std::string> usageLines(i18n::Language language, const sync::AccountInfo& account);

// The reason a new password is refused (too weak, or the repeat differs); none when it may be sent.
std::optional<std::string> newPasswordProblem(i18n::Language language, const std::string& password,
                                              const std::string& repeat);

// "Password changed." and the strength warning, or the plain advice when there is none.
std::string passwordChangedText(i18n::Language language, const std::string& password);

// The device's name, marked when it is the calling device; below it platform and last seen.
std::string deviceTitle(i18n::Language language, const sync::CloudDevice& device);
std::string deviceSubtitle(i18n::Language language, const sync::CloudDevice& device);

// A form that asks for the password again says "Wrong password" for wrong_password; any
// other failure reads as errorMessage has it.
std::string credentialFailureText(i18n::Language language, const std::exception_ptr& failure);

}  // namespace kn::ui

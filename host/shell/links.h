#pragma once
// Links opened outside the application: in the browser or the mail program.

#include <QUrl>

#include <optional>
#include <string>

namespace kn::host {

// The parsed link when its scheme is http, https or mailto. Throws CommandError with the
// parser's message, or "scheme is not allowed".
QUrl externalUrl(const std::string& text);

// The help page or mail link for `kind` ("site", "privacy", "support"); English pages
// when `lang` is "en". nullopt for an unknown kind.
std::optional<std::string> helpTarget(const std::string& kind, const std::string& lang, const std::string& siteOrigin,
                                      const std::string& supportEmail);

// Hands the link to the desktop's handler; call on the GUI thread. Throws CommandError
// "cannot open {link}" when no handler took it.
void openWithDesktop(const QUrl& url);

}  // namespace kn::host

#pragma once
// The build's own settings the screens name: the running version, the built-in server
// and the maker's web site.

#include <string>

namespace kn::ui {

std::string appVersion();
// Without a trailing "/", as the host's boot answer names the server in use.
std::string builtInApiUrl();
std::string siteOrigin();
// The site's host name, which download pages must be on.
std::string siteHost();

}  // namespace kn::ui

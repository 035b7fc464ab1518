#pragma once
// The Dropbox app the tool connects to (the build's own unless a test names the
// stand-in), and how the tool shows the consent page: printed on stderr and handed to the
// desktop's browser where there is one, since a terminal session may have none.

#include <functional>
#include <string>

#include "sync/dropbox/dropbox_build_settings.h"

namespace kn::cli {

struct CliDropbox {
  std::string appKey = sync::builtInDropboxAppKey();  // empty: no Dropbox
  sync::DropboxEndpoints endpoints = sync::builtInDropboxEndpoints();
  // Shows the consent page; empty: the desktop's browser (launchBrowser).
  std::function<void(const std::string& url)> openBrowser{};
};

// Starts the desktop's handler for `url` (xdg-open) and does not wait for it. A machine
// without one is no error: the address is on the terminal for the user to open.
void launchBrowser(const std::string& url);

// The loopback port the consent page redirects to, read from its redirect_uri; empty
// when the address names none.
std::string redirectPort(const std::string& authorizationUrl);

}  // namespace kn::cli

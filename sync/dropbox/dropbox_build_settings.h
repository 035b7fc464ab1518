#pragma once
// The Dropbox settings this build was made with: the app key (empty: no Dropbox) and the
// addresses, which a build for the local stand-in points at kestrelnote-test-dropbox.

#include <string>

#include "sync/dropbox/dropbox_endpoints.h"

namespace kn::sync {

std::string builtInDropboxAppKey();
DropboxEndpoints builtInDropboxEndpoints();

}  // namespace kn::sync

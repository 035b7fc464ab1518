/*
 * Turns the macros a build defines into the app key and addresses; content gets the port after the
 * API's, so 9000 pairs with 9001.
 */
#include "sync/dropbox/dropbox_build_settings.h"

namespace kn::sync {

std::string builtInDropboxAppKey() { return KN_DROPBOX_APP_KEY; }

DropboxEndpoints builtInDropboxEndpoints() {
#ifdef KN_DROPBOX_STANDIN_PORT
  const std::string api = "http://127.0.0.1:" + std::to_string(KN_DROPBOX_STANDIN_PORT);
  return {.api = api,
          .content = "http://127.0.0.1:" + std::to_string(KN_DROPBOX_STANDIN_PORT + 1),
          .authorize = api + "/oauth2/authorize"};
#else
  return {};
#endif
}

}  // namespace kn::sync

#pragma once
// Where the Dropbox API lives. The real service by default; tests and the stand-in build
// point every address at a loopback server instead.

#include <string>

namespace kn::sync {

struct DropboxEndpoints {
  std::string api = "https://api.dropboxapi.com";          // rpc calls and the token endpoint
  std::string content = "https://content.dropboxapi.com";  // uploads and downloads
  std::string authorize = "https://www.dropbox.com/oauth2/authorize";

  std::string tokenUrl() const { return api + "/oauth2/token"; }
};

}  // namespace kn::sync

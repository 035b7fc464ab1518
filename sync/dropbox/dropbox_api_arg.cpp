#include "sync/dropbox/dropbox_api_arg.h"

namespace kn::sync {

std::string dropboxApiArg(const nlohmann::json& arg) {
  // nlohmann's ASCII mode escapes exactly U+007F and above, in lower-case hex.
  return arg.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace kn::sync

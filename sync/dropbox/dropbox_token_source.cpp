#include "sync/dropbox/dropbox_token_source.h"

#include <chrono>

#include "sync/dropbox/dropbox_token_endpoint.h"

namespace kn::sync {

DropboxTokenSource::DropboxTokenSource(DropboxTokenSourceOptions options)
    : options_(std::move(options)), cached_(options_.accessToken) {}

std::int64_t DropboxTokenSource::now() const {
  if (options_.now) return options_.now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string DropboxTokenSource::getAccessToken(bool force) {
  std::shared_future<std::string> joined;
  std::promise<std::string> mine;
  {
    std::lock_guard lock(mutex_);
    if (refreshing_.valid()) {
      joined = refreshing_;
    } else {
      if (!force && cached_ && cached_->expiresAt - kDropboxRefreshMarginMs > now()) return cached_->accessToken;
      refreshing_ = mine.get_future().share();
    }
  }
  if (joined.valid()) return joined.get();
  try {
    const DropboxAccessToken fresh = refresh();
    std::lock_guard lock(mutex_);
    cached_ = fresh;
    refreshing_ = {};
    mine.set_value(fresh.accessToken);
    return fresh.accessToken;
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      refreshing_ = {};
    }
    mine.set_exception(std::current_exception());
    throw;
  }
}

DropboxAccessToken DropboxTokenSource::refresh() const {
  TokenAnswer answer = requestToken(
      options_.fetch, options_.endpoints.tokenUrl(),
      {{"grant_type", "refresh_token"}, {"refresh_token", options_.refreshToken}, {"client_id", options_.appKey}},
      now());
  return {std::move(answer.accessToken), answer.expiresAt};
}

}  // namespace kn::sync

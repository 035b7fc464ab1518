#pragma once
// Saving everything before the window goes away: every open edit session registers an
// asynchronous flush here, and `flushAll` runs them side by side.

#include <QFuture>

#include <exception>
#include <functional>
#include <map>
#include <vector>

#include "bridge/app_error.h"

namespace kn::ui {

// Some flushes failed. The message is "could not save {n} edit(s): " and the failures'
// messages joined by "; ".
class FlushError : public AppError {
 public:
  explicit FlushError(std::vector<std::exception_ptr> causes);
  const char* name() const noexcept override { return "FlushError"; }
  std::vector<std::exception_ptr> causes;
};

class FlushRegistry {
 public:
  using Flush = std::function<QFuture<void>()>;

  // Answers the function that removes the flush again. GUI thread only.
  std::function<void()> registerFlush(Flush flush);
  // Settles once every flush has; fails with FlushError when any failed (a flush that
  // throws instead of answering a future counts as failed).
  QFuture<void> flushAll();
  std::size_t size() const { return flushes_.size(); }

 private:
  std::map<int, Flush> flushes_;
  int nextId_ = 1;
};

}  // namespace kn::ui

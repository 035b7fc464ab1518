/*
 * Keeps the registered flushes in a map under growing ids and runs them together on request.
 * flushAll starts each one before it looks at any result, then a continuation gathers the failures
 * in registration order. One failed save therefore does not stop the others, and the caller gets a
 * single FlushError with every cause.
 */
#include "ui/shell/flush_registry.h"

#include <QList>

#include "ui/shell/async.h"

namespace kn::ui {
namespace {

std::string describe(const std::vector<std::exception_ptr>& causes) {
  std::string joined;
  for (const auto& cause : causes) {
    if (!joined.empty()) joined += "; ";
    try {
      std::rethrow_exception(cause);
    } catch (const std::exception& e) {
      joined += e.what();
    } catch (...) {
      joined += "unknown error";
    }
  }
  return "could not save " + std::to_string(causes.size()) + " edit(s): " + joined;
}

}  // namespace

// The base is initialised before the member, so describe reads the list before it is moved away.
FlushError::FlushError(std::vector<std::exception_ptr> failures)
    : AppError(describe(failures)), causes(std::move(failures)) {}

std::function<void()> FlushRegistry::registerFlush(Flush flush) {
  const int id = nextId_++;
  flushes_.emplace(id, std::move(flush));
  // Holds a bare pointer to the registry, which must outlive this function; a second call finds no
  // such id and erases nothing.
  return [this, id] { flushes_.erase(id); };
}

QFuture<void> FlushRegistry::flushAll() {
  QList<QFuture<void>> running;
  // A copy: a flush may unregister itself (a kept session that saved at last).
  const auto flushes = flushes_;
  for (const auto& [id, flush] : flushes) {
    try {
      running.append(flush());
    } catch (...) {
      running.append(QtFuture::makeExceptionalFuture<void>(std::current_exception()));
    }
  }
  return QtFuture::whenAll(running.begin(), running.end()).then([](const QList<QFuture<void>>& settled) {
    std::vector<std::exception_ptr> causes;
    for (QFuture<void> future : settled) {
      try {
        future.waitForFinished();
        // A future cancelled without an exception does not throw above, so it is turned into a
        // failure here.
        if (future.isCanceled()) causes.push_back(std::make_exception_ptr(AppError("cancelled")));
      } catch (...) {
        causes.push_back(unwrapFailure(std::current_exception()));
      }
    }
    if (!causes.empty()) throw FlushError(std::move(causes));
  });
}

}  // namespace kn::ui

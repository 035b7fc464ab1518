#pragma once
// Core work runs off the GUI thread and continues on it, in the context of a QObject:
// when that object is gone before the work ends, nothing runs.

#include <QFuture>
#include <QObject>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace kn::ui {

// The failure behind a future's exception; Qt wraps exceptions that are not QException.
inline std::exception_ptr unwrapFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const QUnhandledException& wrapped) {
    if (wrapped.exception()) return wrapped.exception();
  } catch (...) {
  }
  return failure;
}

// Runs `onDone(result)` or `onFailed(failure)` on `context`'s thread once `future` settles;
// a cancelled future counts as failed with "cancelled".
template <class T, class Done, class Failed>
void whenSettled(QFuture<T> future, QObject* context, Done onDone, Failed onFailed) {
  auto failed = std::make_shared<Failed>(std::move(onFailed));
  auto continued = [&] {
    if constexpr (std::is_void_v<T>) {
      return future.then(context, [onDone = std::move(onDone)]() mutable { onDone(); });
    } else {
      return future.then(context, [onDone = std::move(onDone)](T value) mutable { onDone(std::move(value)); });
    }
  }();
  continued.onFailed(context, [failed] { (*failed)(unwrapFailure(std::current_exception())); })
      .onCanceled(context, [failed] { (*failed)(std::make_exception_ptr(std::runtime_error("cancelled"))); });
}

// Runs `work` on the thread pool, then continues as whenSettled does.
template <class Work, class Done, class Failed>
void runOffGui(QObject* context, Work work, Done onDone, Failed onFailed) {
  whenSettled(QtConcurrent::run(std::move(work)), context, std::move(onDone), std::move(onFailed));
}

}  // namespace kn::ui

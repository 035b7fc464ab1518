#pragma once
// Core work runs off the GUI thread and continues on it, in the context of a QObject:
// when that object is gone before the work ends, nothing runs.

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ui/shell/work_pool.h"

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

// Runs `onDone(result)` or `onFailed(failure)` on the GUI thread once `future` settles,
// unless `context` (a GUI-thread object) is gone by then; a cancelled future counts as
// failed with "cancelled". The step always comes from the event loop, never from inside
// this call: a future that is already finished must not run it within its caller's frame,
// where it may destroy `context` or the caller. Call on the GUI thread.
template <class T, class Done, class Failed>
void whenSettled(QFuture<T> future, QObject* context, Done onDone, Failed onFailed) {
  // One continuation without a context: Qt's context continuations hold the context by a
  // pointer that must stay valid until the whole chain is attached.
  future.then([guard = QPointer<QObject>(context), onDone = std::move(onDone),
               onFailed = std::move(onFailed)](QFuture<T> settled) mutable {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), settled, onDone = std::move(onDone), onFailed = std::move(onFailed)]() mutable {
          if (!guard) return;
          try {
            settled.waitForFinished();  // rethrows the failure
          } catch (...) {
            onFailed(unwrapFailure(std::current_exception()));
            return;
          }
          if (settled.isCanceled()) {
            onFailed(std::make_exception_ptr(std::runtime_error("cancelled")));
          } else if constexpr (std::is_void_v<T>) {
            onDone();
          } else if constexpr (std::is_copy_constructible_v<T>) {
            onDone(settled.result());
          } else {
            onDone(settled.takeResult());
          }
        },
        Qt::QueuedConnection);
  });
}

// As whenSettled, for a caller that waits on the step: answers a future that finishes once
// `onDone` or `onFailed` has run. What `onDone` throws goes to `onFailed`; what `onFailed`
// throws (the failure itself, to pass it on) fails the answer. When `context` is gone
// first, no step runs and the answer is cancelled.
template <class T, class Done, class Failed>
QFuture<void> thenOnGui(QFuture<T> future, QObject* context, Done onDone, Failed onFailed) {
  struct Steps {
    QPromise<void> settled;
    Done onDone;
    Failed onFailed;
    void fail(std::exception_ptr failure) {
      try {
        onFailed(failure);
      } catch (...) {
        settled.setException(std::current_exception());
      }
      settled.finish();
    }
  };
  // Shared by both steps; the promise cancels its future when it dies unfinished.
  auto steps = std::make_shared<Steps>(QPromise<void>(), std::move(onDone), std::move(onFailed));
  steps->settled.start();
  QFuture<void> answer = steps->settled.future();
  whenSettled(
      std::move(future), context,
      [steps](auto&&... result) {
        try {
          steps->onDone(std::forward<decltype(result)>(result)...);
        } catch (...) {
          steps->fail(std::current_exception());
          return;
        }
        steps->settled.finish();
      },
      [steps](std::exception_ptr failure) { steps->fail(failure); });
  return answer;
}

// Runs `work` on the app's work pool, then continues as whenSettled does.
template <class Work, class Done, class Failed>
void runOffGui(QObject* context, Work work, Done onDone, Failed onFailed) {
  whenSettled(QtConcurrent::run(workPool(), std::move(work)), context, std::move(onDone), std::move(onFailed));
}

}  // namespace kn::ui

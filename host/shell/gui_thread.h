#pragma once
// Carries a command's GUI work to the thread that owns the window and answers from
// there. On that thread itself the work runs inline: a blocking queued call to one's own
// thread would deadlock. The GUI thread must never wait for a worker that is inside
// such a call.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <exception>
#include <optional>
#include <type_traits>

#include "host/lib/command_surface.h"

namespace kn::host {

// Runs `work` on `context`'s thread and hands back its result or exception. Throws
// CommandError when `context` goes away before the work ran.
template <typename Work>
std::invoke_result_t<Work> onGuiThread(QObject* context, Work work) {
  using Result = std::invoke_result_t<Work>;
  if (QThread::currentThread() == context->thread()) return work();
  std::exception_ptr error;
  bool ran = false;
  std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
  QMetaObject::invokeMethod(
      context,
      [&] {
        try {
          if constexpr (std::is_void_v<Result>)
            work();
          else
            result.emplace(work());
          ran = true;
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
  if (!ran) throw CommandError("the window is closed");
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

}  // namespace kn::host

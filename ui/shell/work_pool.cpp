#include "ui/shell/work_pool.h"

#include <QThread>

#include <algorithm>

namespace kn::ui {

QThreadPool* workPool() {
  static QThreadPool* const pool = [] {
    static QThreadPool instance;
    // The vault is one database connection, so its queries take turns: more threads
    // than this only add waiting ones, each keeping an allocator heap of its own.
    instance.setMaxThreadCount(std::min(4, QThread::idealThreadCount()));
    return &instance;
  }();
  return pool;
}

}  // namespace kn::ui

#include "ui/shell/work_pool.h"

namespace kn::ui {

QThreadPool* workPool() {
  static QThreadPool pool;
  return &pool;
}

}  // namespace kn::ui

#pragma once
// Core and the layers above it name the bridge's timer queue as their own: one set of
// classes for the bridge's grace, the edit sessions' delays and the scheduler.

#include "bridge/timer_queue.h"

namespace kn::core {

using bridge::ManualTimerQueue;
using bridge::ThreadTimerQueue;
using bridge::TimerId;
using bridge::TimerQueue;

}  // namespace kn::core

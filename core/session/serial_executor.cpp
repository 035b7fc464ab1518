/*
 * Hands posted jobs through one locked deque to a single worker thread, which holds the lock only
 * to pick a job and runs it unlocked, so a job may itself post more.
 */
#include "core/session/serial_executor.h"

namespace kn::core {

SerialExecutor::SerialExecutor() : worker_([this] { run(); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void SerialExecutor::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialExecutor::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Only stopping gets here with an empty queue, so jobs posted before destruction run first.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // Jobs report their own outcome; one that escapes must not stop later saves.
    }
    lock.lock();
  }
}

}  // namespace kn::core

#pragma once
// A worker thread that runs posted jobs one at a time, strictly in the order they were
// posted. `post` never blocks on the jobs and may be called from any thread, jobs
// included. Destruction runs every job already posted, then joins the worker.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kn::core {

class SerialExecutor {
 public:
  SerialExecutor();
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // A job that throws is dropped with its exception; the queue goes on.
  void post(std::function<void()> job);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::thread worker_;
};

}  // namespace kn::core

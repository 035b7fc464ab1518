#pragma once
// Stands in for the user at the native file dialogs: answers each open dialog with the
// next scripted choice (nothing once they run out, as a cancelled dialog does) and each
// save dialog with a chosen target, remembering what was asked.

#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/files/file_commands.h"

namespace kn::testing {

class ScriptedFileDialogs final : public host::FileDialogs {
 public:
  void chooseNext(std::vector<std::filesystem::path> paths) {
    std::lock_guard lock(mutex_);
    choices_.push_back(std::move(paths));
  }
  // The next open dialog stays open until `released` is ready, as a user who takes time.
  void holdNextOpen(std::shared_future<void> released) {
    std::lock_guard lock(mutex_);
    hold_ = std::move(released);
  }
  void saveInto(std::optional<std::filesystem::path> target) {
    std::lock_guard lock(mutex_);
    target_ = std::move(target);
  }

  std::vector<std::filesystem::path> openFiles(const host::FileFilter* filter, bool) override {
    std::shared_future<void> hold;
    {
      std::lock_guard lock(mutex_);
      hold = std::exchange(hold_, {});
    }
    if (hold.valid()) hold.wait();
    std::lock_guard lock(mutex_);
    filters_.push_back(filter ? filter->displayName : std::string());
    if (choices_.empty()) return {};
    std::vector<std::filesystem::path> next = std::move(choices_.front());
    choices_.pop_front();
    return next;
  }
  std::optional<std::filesystem::path> saveFile(const std::string& suggestedName) override {
    std::lock_guard lock(mutex_);
    suggested_.push_back(suggestedName);
    return target_;
  }

  std::vector<std::string> filters() {
    std::lock_guard lock(mutex_);
    return filters_;
  }
  std::vector<std::string> suggestedNames() {
    std::lock_guard lock(mutex_);
    return suggested_;
  }

 private:
  std::mutex mutex_;
  std::deque<std::vector<std::filesystem::path>> choices_;
  std::optional<std::filesystem::path> target_;
  std::shared_future<void> hold_;
  std::vector<std::string> filters_;
  std::vector<std::string> suggested_;
};

}  // namespace kn::testing

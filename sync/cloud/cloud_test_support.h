/*
 * A test queues answers, hands fetch() to the code under test, then looks at sent() and
 * unanswered(). One mutex guards both the queue and the record, so requests may come from other
 * threads.
 */
#pragma once
// A relay stand-in for the clients' protocol tests: answers queued statuses and bodies in
// order and keeps every request it was handed. Tests over real HTTP use the loopback
// cloud server instead.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/app_error.h"
#include "sync/cloud/cloud_fetch.h"

namespace kn::sync::test {

struct SentRequest {
  std::string url;
  bridge::FetchInit init;

  // Throws when the body is not JSON, which includes an empty one.
  nlohmann::json body() const { return nlohmann::json::parse(init.body.begin(), init.body.end()); }
  std::string header(const std::string& name) const {
    const auto found = init.headers.find(name);
    // The marker tells a missing header from one sent with an empty value.
    return found == init.headers.end() ? std::string("<absent>") : found->second;
  }
};

class ScriptedFetch {
 public:
  void answer(int status, const std::string& body = "") {
    bridge::RelayResponse response;
    response.status = status;
    response.ok = status >= 200 && status < 300;
    response.body.assign(body.begin(), body.end());
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(response));
  }
  void answerJson(int status, const nlohmann::json& body) { answer(status, body.dump()); }

  Fetch fetch() {
    // Captures this, so the ScriptedFetch must outlive every Fetch made from it.
    return [this](const std::string& url, bridge::FetchInit init) {
      std::lock_guard lock(mutex_);
      // Recorded before the queue is checked, so an unexpected request also shows up in sent().
      sent_.push_back({url, std::move(init)});
      if (answers_.empty()) {
        ADD_FAILURE() << "unexpected request " << url;
        throw NetworkError("network: no answer scripted");
      }
      bridge::RelayResponse response = std::move(answers_.front());
      answers_.pop_front();
      return response;
    };
  }

  std::vector<SentRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Above zero at the end of a test, fewer requests came than were scripted.
  std::size_t unanswered() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<bridge::RelayResponse> answers_;
  std::vector<SentRequest> sent_;
};

}  // namespace kn::sync::test

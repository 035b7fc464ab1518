#pragma once
// A list or count that stays current: the query runs off the GUI thread when created,
// whenever the data version changes and whenever `refresh()` is called (its inputs
// changed). Every run takes a sequence number and only the newest run's answer or error
// is delivered; `data()` keeps the last answer while a new one loads.

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "ui/shell/async.h"

namespace kn::ui {

template <class T>
class LiveQuery {
 public:
  using Query = std::function<T()>;
  using OnData = std::function<void(const T&)>;
  using OnError = std::function<void(std::exception_ptr)>;

  // `versionSource` emits `versionSignal` whenever data changed; answers arrive on
  // `owner`'s thread and stop when `owner` is gone.
  template <class Source, class Signal>
  LiveQuery(Source* versionSource, Signal versionSignal, QObject* owner, Query query, OnData onData,
            OnError onError = {})
      : state_(std::make_shared<State>(State{owner, std::move(query), std::move(onData), std::move(onError)})) {
    connection_ = QObject::connect(versionSource, versionSignal, owner, [state = state_] { run(state); });
    run(state_);
  }
  ~LiveQuery() {
    QObject::disconnect(connection_);
    state_->alive = false;
  }
  LiveQuery(const LiveQuery&) = delete;
  LiveQuery& operator=(const LiveQuery&) = delete;

  void refresh() { run(state_); }
  const std::optional<T>& data() const { return state_->data; }
  std::exception_ptr error() const { return state_->error; }

 private:
  struct State {
    QObject* owner;
    Query query;
    OnData onData;
    OnError onError;
    std::optional<T> data{};
    std::exception_ptr error{};
    std::uint64_t newest = 0;
    bool alive = true;
  };

  static void run(const std::shared_ptr<State>& state) {
    const std::uint64_t sequence = ++state->newest;
    runOffGui(
        state->owner, [query = state->query] { return query(); },
        [state, sequence](T value) {
          if (!state->alive || sequence != state->newest) return;
          state->error = nullptr;
          state->data = std::move(value);
          if (state->onData) state->onData(*state->data);
        },
        [state, sequence](std::exception_ptr failure) {
          if (!state->alive || sequence != state->newest) return;
          state->error = failure;
          if (state->onError) state->onError(failure);
        });
  }

  std::shared_ptr<State> state_;
  QMetaObject::Connection connection_;
};

}  // namespace kn::ui

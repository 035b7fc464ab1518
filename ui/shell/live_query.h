#pragma once
// A list or count that stays current: the query runs off the GUI thread when created,
// whenever the data version changes and whenever `refresh()` is called (its inputs
// changed). Every run takes a sequence number and only the newest run's answer or error
// is delivered; `data()` keeps the last answer while a new one loads.
//
// A staged query may also hand over an early answer (say, the first screen of a long
// list) before it returns its full one. An early answer is delivered like any answer
// while its run is the newest and that run has not ended; once delivered, the full
// answer of that run (or of a newer one) is never replaced by it.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "ui/shell/async.h"

namespace kn::ui {

template <class T>
class LiveQuery {
  struct State;

 public:
  // Given to a staged query's run; may be called from the run's thread.
  class Early {
   public:
    // False once a full answer was delivered: an early answer would then only replace a
    // complete answer by a partial one, so a run need not make one.
    bool wanted() const { return !state_->settledOnce.load(); }
    void operator()(T value) const {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [state = state_, guard = guard_, sequence = sequence_, value = std::move(value)]() mutable {
            if (guard) deliver(state, sequence, std::move(value), false);
          },
          Qt::QueuedConnection);
    }

   private:
    friend class LiveQuery;
    Early(std::shared_ptr<State> state, QPointer<QObject> guard, std::uint64_t sequence)
        : state_(std::move(state)), guard_(std::move(guard)), sequence_(sequence) {}
    std::shared_ptr<State> state_;
    QPointer<QObject> guard_;
    std::uint64_t sequence_;
  };

  using Query = std::function<T()>;
  using StagedQuery = std::function<T(const Early&)>;
  using OnData = std::function<void(const T&)>;
  using OnError = std::function<void(std::exception_ptr)>;

  // `versionSource` emits `versionSignal` whenever data changed; answers arrive on
  // `owner`'s thread and stop when `owner` is gone.
  template <class Source, class Signal>
  LiveQuery(Source* versionSource, Signal versionSignal, QObject* owner, Query query, OnData onData,
            OnError onError = {})
      : LiveQuery(versionSource, versionSignal, owner,
                  StagedQuery([query = std::move(query)](const Early&) { return query(); }), std::move(onData),
                  std::move(onError)) {}

  template <class Source, class Signal>
  LiveQuery(Source* versionSource, Signal versionSignal, QObject* owner, StagedQuery query, OnData onData,
            OnError onError = {})
      : state_(std::make_shared<State>(owner, std::move(query), std::move(onData), std::move(onError))) {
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
    State(QObject* context, StagedQuery staged, OnData dataHandler, OnError errorHandler)
        : owner(context), query(std::move(staged)), onData(std::move(dataHandler)), onError(std::move(errorHandler)) {}
    QObject* owner;
    StagedQuery query;
    OnData onData;
    OnError onError;
    std::optional<T> data{};
    std::exception_ptr error{};
    std::uint64_t newest = 0;
    std::uint64_t ended = 0;  // the newest run whose full answer or error was delivered
    std::atomic<bool> settledOnce{false};
    bool alive = true;
  };

  // GUI thread only.
  static void deliver(const std::shared_ptr<State>& state, std::uint64_t sequence, T value, bool full) {
    if (!state->alive || sequence != state->newest || state->ended == sequence) return;
    if (full) {
      state->ended = sequence;
      state->settledOnce = true;
    }
    state->error = nullptr;
    state->data = std::move(value);
    if (state->onData) state->onData(*state->data);
  }

  static void run(const std::shared_ptr<State>& state) {
    const std::uint64_t sequence = ++state->newest;
    runOffGui(
        state->owner,
        [query = state->query, early = Early(state, QPointer<QObject>(state->owner), sequence)] {
          return query(early);
        },
        [state, sequence](T value) { deliver(state, sequence, std::move(value), true); },
        [state, sequence](std::exception_ptr failure) {
          if (!state->alive || sequence != state->newest) return;
          state->ended = sequence;
          state->error = failure;
          if (state->onError) state->onError(failure);
        });
  }

  std::shared_ptr<State> state_;
  QMetaObject::Connection connection_;
};

}  // namespace kn::ui

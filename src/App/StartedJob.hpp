#pragma once

#include "App/AppFlow.hpp"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

// Work started on the workers at once, awaited later: a flow can do other things while it runs
// (show what the cache holds while a session loads). Awaiting resumes on the GUI thread, or not at
// all when `owner` is gone by then, as with `offMain`. A flow that never awaits simply drops it.
template <class Result> class StartedJob {
  public:
    StartedJob(const AppExecutors& executors, QObject* owner, std::function<Result()> work)
        : state_(std::make_shared<State>()) {
        state_->main = executors.main;
        state_->owner = owner;
        executors.workers->post([state = state_, work = std::move(work)] {
            std::optional<Result> value;
            std::exception_ptr error;
            try {
                value.emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
            std::coroutine_handle<> waiter;
            {
                std::lock_guard lock(state->mutex);
                state->value = std::move(value);
                state->error = error;
                state->done = true;
                waiter = std::exchange(state->waiter, nullptr);
            }
            if (waiter) {
                state->main->post([state, waiter] {
                    if (state->owner.isNull()) {
                        waiter.destroy();
                    } else {
                        waiter.resume();
                    }
                });
            }
        });
    }

    bool await_ready() const {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }

    bool await_suspend(std::coroutine_handle<> flow) {
        std::lock_guard lock(state_->mutex);
        if (state_->done) {
            return false;
        }
        state_->waiter = flow;
        return true;
    }

    Result await_resume() {
        std::lock_guard lock(state_->mutex);
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        return std::move(*state_->value);
    }

  private:
    struct State {
        std::mutex mutex;
        std::optional<Result> value;
        std::exception_ptr error;
        bool done = false;
        std::coroutine_handle<> waiter;
        std::shared_ptr<Executor> main;
        // Read on the GUI thread only.
        QPointer<QObject> owner;
    };
    std::shared_ptr<State> state_;
};

} // namespace kestrune

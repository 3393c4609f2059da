#pragma once

#include "Support/Executor.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrune {

// Content derived from an input off the main thread (parsed blocks, inline runs, coloured code). At
// most one job is in flight; inputs arriving meanwhile wait, each replacing the one before, and the
// newest runs when the job ends. Every finished result is delivered on the main executor, even when
// newer input is already waiting, so a text that changes faster than it can be derived still shows
// the newest finished result instead of none. Destroying the object drops results still to come.
template <typename Input, typename Output> class DerivedContent {
  public:
    using Compute = std::function<Output(const Input&)>;
    using Deliver = std::function<void(const Input&, Output)>;

    DerivedContent(Executor& background, Executor& main, Compute compute, Deliver deliver)
        : state_(std::make_shared<State>(background, main, std::move(compute), std::move(deliver))) {}

    DerivedContent(const DerivedContent&) = delete;
    DerivedContent& operator=(const DerivedContent&) = delete;

    // Main thread.
    void update(Input input) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->inFlight) {
                state_->waiting = std::move(input);
                return;
            }
            state_->inFlight = true;
        }
        start(state_, std::move(input));
    }

    // Whether a job is running or waiting to be delivered.
    bool busy() const {
        std::lock_guard lock(state_->mutex);
        return state_->inFlight;
    }

  private:
    struct State {
        State(Executor& background, Executor& main, Compute compute, Deliver deliver)
            : background(background), main(main), compute(std::move(compute)), deliver(std::move(deliver)) {}

        Executor& background;
        Executor& main;
        Compute compute;
        Deliver deliver;
        std::mutex mutex;
        bool inFlight = false;
        std::optional<Input> waiting;
    };

    static void start(const std::shared_ptr<State>& state, Input input) {
        std::weak_ptr<State> weak = state;
        state->background.post([weak, input = std::move(input)]() mutable {
            auto running = weak.lock();
            if (!running)
                return;
            auto output = std::make_shared<Output>(running->compute(input));
            running->main.post([weak, input = std::move(input), output]() mutable {
                auto owner = weak.lock();
                if (!owner)
                    return;
                owner->deliver(input, std::move(*output));
                std::optional<Input> next;
                {
                    std::lock_guard lock(owner->mutex);
                    next = std::move(owner->waiting);
                    owner->waiting.reset();
                    owner->inFlight = next.has_value();
                }
                if (next)
                    start(owner, std::move(*next));
            });
        });
    }

    std::shared_ptr<State> state_;
};

} // namespace kestrune

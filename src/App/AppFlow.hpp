#pragma once

#include "Support/Executor.hpp"
#include "Support/Log.hpp"

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestrune {

// Where the app model's flows run: the GUI thread (`main`) and the worker pool (`workers`).
struct AppExecutors {
    std::shared_ptr<Executor> main;
    std::shared_ptr<Executor> workers;
};

// A flow of the app model written as a coroutine: it starts at once on the GUI thread, runs to its
// first `co_await offMain(...)`, and every resume comes back on the GUI thread. Nobody awaits it; an
// exception that escapes it is logged, never thrown into the event loop.
struct AppFlow {
    struct promise_type {
        AppFlow get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
    };
};

namespace detail {

template <class Result> struct OffMainOutcome {
    std::optional<Result> value;
    void set(std::function<Result()>& work) { value.emplace(work()); }
    Result take() { return std::move(*value); }
};

template <> struct OffMainOutcome<void> {
    void set(std::function<void()>& work) { work(); }
    void take() {}
};

} // namespace detail

// Awaits `work` run on the workers, then resumes on the GUI thread. When `owner` is gone by then the
// flow is destroyed instead of resumed: nothing after the await runs against a dead model. An
// exception thrown by `work` is thrown again at the await.
template <class Result> class OffMain {
  public:
    OffMain(const AppExecutors& executors, QObject* owner, std::function<Result()> work)
        : executors_(executors), owner_(owner), work_(std::move(work)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> flow) {
        executors_.workers->post([this, flow] {
            try {
                outcome_.set(work_);
            } catch (...) {
                error_ = std::current_exception();
            }
            work_ = nullptr; // captures die on the worker, not on the GUI thread
            executors_.main->post([this, flow] {
                if (owner_.isNull()) {
                    flow.destroy();
                } else {
                    flow.resume();
                }
            });
        });
    }

    Result await_resume() {
        if (error_) {
            std::rethrow_exception(error_);
        }
        return outcome_.take();
    }

  private:
    AppExecutors executors_;
    QPointer<QObject> owner_;
    std::function<Result()> work_;
    detail::OffMainOutcome<Result> outcome_;
    std::exception_ptr error_;
};

template <class Work> auto offMain(const AppExecutors& executors, QObject* owner, Work&& work) {
    using Result = std::invoke_result_t<Work>;
    return OffMain<Result>(executors, owner, std::function<Result()>(std::forward<Work>(work)));
}

// A value known at once, or one worked out on the workers: awaiting the first resumes without a
// hop, so a flow that usually has its answer at hand does not wait for the workers to get it.
template <class Result> class ReadyOrOffMain {
  public:
    explicit ReadyOrOffMain(Result ready) : ready_(std::move(ready)) {}
    explicit ReadyOrOffMain(OffMain<Result> work) : work_(std::move(work)) {}

    bool await_ready() const noexcept { return !work_; }
    void await_suspend(std::coroutine_handle<> flow) { work_->await_suspend(flow); }
    Result await_resume() { return work_ ? work_->await_resume() : std::move(*ready_); }

  private:
    std::optional<Result> ready_;
    std::optional<OffMain<Result>> work_;
};

} // namespace kestrune

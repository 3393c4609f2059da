#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>

namespace kestrune {

// A stream that failed with a plain message rather than an error object of its own.
struct StreamError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace detail {

template <typename T> struct StreamState {
    enum class End { open, finished, failed };

    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<T> items;
    End end = End::open;
    std::exception_ptr error;
    bool cancelled = false;
    std::stop_source stopSource;

    // Ends the stream from the consumer side. Stop callbacks run on this thread, outside the lock, so
    // they may touch the stream again.
    void cancel() {
        {
            std::lock_guard lock(mutex);
            if (cancelled) {
                return;
            }
            cancelled = true;
            items.clear();
            if (end != End::open) {
                // The producer is done already: nothing is left to stop.
                return;
            }
        }
        changed.notify_all();
        stopSource.request_stop();
    }

    // True when the stream was still open and now has `outcome`.
    bool close(End outcome, std::exception_ptr failure = nullptr) {
        {
            std::lock_guard lock(mutex);
            if (end != End::open || cancelled) {
                return false;
            }
            end = outcome;
            error = std::move(failure);
        }
        changed.notify_all();
        return true;
    }
};

} // namespace detail

// The producer side of a stream, shared through std::shared_ptr by whatever produces the values.
// If the last reference goes away before finish() or fail(), the consumer sees an error rather than
// a silently truncated stream.
template <typename T> class StreamContinuation {
  public:
    explicit StreamContinuation(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}
    ~StreamContinuation() {
        StreamError unfinished("The stream's producer stopped without finishing.");
        state_->close(State::End::failed, std::make_exception_ptr(unfinished));
    }
    StreamContinuation(const StreamContinuation&) = delete;
    StreamContinuation& operator=(const StreamContinuation&) = delete;

    // False when the consumer is gone or cancelled, or the stream already ended; the value is dropped.
    bool yield(T value) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->cancelled || state_->end != State::End::open) {
                return false;
            }
            state_->items.push_back(std::move(value));
        }
        state_->changed.notify_all();
        return true;
    }

    // Normal end: the consumer receives what was yielded, then nullopt.
    void finish() { state_->close(State::End::finished); }
    // End with an error: the consumer receives what was yielded, then `error` itself is thrown, so it
    // can be caught by its own type. Inside a catch block, pass std::current_exception().
    void fail(std::exception_ptr error) {
        state_->close(State::End::failed,
                      error ? std::move(error) : std::make_exception_ptr(StreamError("Unknown error")));
    }
    // End with a plain message: the consumer receives StreamError(message).
    void fail(std::string message) { fail(std::make_exception_ptr(StreamError(std::move(message)))); }

    bool isCancelled() const {
        std::lock_guard lock(state_->mutex);
        return state_->cancelled;
    }

    // Stop is requested when the consumer cancels or is destroyed before the stream ends, never once
    // the stream has ended; a std::stop_callback on it reacts at once, on the cancelling thread.
    std::stop_token stopToken() const { return state_->stopSource.get_token(); }

  private:
    using State = detail::StreamState<T>;
    std::shared_ptr<State> state_;
};

// The consumer side: move-only; destroying it cancels the producer.
template <typename T> class Stream {
  public:
    Stream() = default;
    explicit Stream(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}
    ~Stream() { cancel(); }
    Stream(Stream&& other) noexcept : state_(std::move(other.state_)) {}
    Stream& operator=(Stream&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // The next value; nullopt at the normal end, after cancel(), or when `stop` is requested (which
    // cancels the stream). Rethrows the error the producer failed with, as its own type.
    std::optional<T> next(std::stop_token stop = {}) {
        if (!state_) {
            return std::nullopt;
        }
        std::exception_ptr failure;
        {
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock, stop, [this] {
                return !state_->items.empty() || state_->end != State::End::open || state_->cancelled;
            });
            if (!state_->items.empty()) {
                T value = std::move(state_->items.front());
                state_->items.pop_front();
                return value;
            }
            if (state_->end == State::End::failed && !state_->cancelled) {
                failure = state_->error;
            } else if (state_->end != State::End::open || state_->cancelled) {
                return std::nullopt;
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        // Only a stop request leaves the wait with the stream still open.
        cancel();
        return std::nullopt;
    }

    void cancel() {
        if (state_) {
            state_->cancel();
        }
    }

  private:
    using State = detail::StreamState<T>;
    std::shared_ptr<State> state_;
};

template <typename T> std::pair<Stream<T>, std::shared_ptr<StreamContinuation<T>>> makeStream() {
    auto state = std::make_shared<detail::StreamState<T>>();
    return {Stream<T>(state), std::make_shared<StreamContinuation<T>>(state)};
}

// A stream that has already failed with `error` and has no producer: refusals that callers read the
// same way as any other failure.
template <typename T> Stream<T> makeFailedStream(std::exception_ptr error) {
    auto [stream, continuation] = makeStream<T>();
    continuation->fail(std::move(error));
    return std::move(stream);
}

} // namespace kestrune

/*
 * Stands in for the platform's language model in tests. A test queues scripts first; each new
 * stream or direct response then takes the oldest script of its own queue, and the request is
 * recorded for later checks. Sessions and streams hold plain references to the model and share its
 * queues and records under one mutex, so the model must outlive them. A stream owns its script
 * once created and plays it without that lock.
 */
#pragma once

#include "Platform/OnDeviceModel.hpp"
#include "Support/OneShot.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrune::testkit {

// An on-device model that plays back scripted answers and records what it was asked.
class FakeOnDeviceModel : public OnDeviceModel {
  public:
    // One streamed answer: these snapshots, then the end or this error. With `holdUntilStopped`, the
    // stream waits after its snapshots until the reader is stopped, then fails with this error, or as
    // cancelled when there is none.
    struct StreamScript {
        std::vector<std::string> snapshots;
        // Thrown after the snapshots have been delivered, so a reader sees the partial answer
        // first.
        std::optional<OnDeviceModelError> error = std::nullopt;
        bool holdUntilStopped = false;
    };
    using RespondScript = std::variant<std::string, OnDeviceModelError>;

    struct Call {
        std::string kind; // "stream" or "respond"
        // Index into sessionInstructions(), which links a request to the instructions its session
        // was made with.
        std::size_t session;
        std::string prompt;
        OnDeviceGenerationOptions options;
    };

    // Read without the mutex, so set it before another thread uses the model.
    OnDeviceAvailability availabilityValue = OnDeviceAvailability::available();

    void scriptStream(StreamScript script) {
        std::lock_guard lock(mutex_);
        streams_.push_back(std::move(script));
    }
    void scriptRespond(RespondScript script) {
        std::lock_guard lock(mutex_);
        responds_.push_back(std::move(script));
    }

    // Returns a copy, so a test can inspect it while other threads go on creating sessions.
    std::vector<std::string> sessionInstructions() const {
        std::lock_guard lock(mutex_);
        return instructions_;
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Resolved when a held stream has seen its reader stop.
    const std::shared_ptr<OneShot<bool>>& stopped() const { return stopped_; }

    OnDeviceAvailability availability() const override { return availabilityValue; }

    std::unique_ptr<OnDeviceSession> makeSession(const std::string& instructions) override {
        std::lock_guard lock(mutex_);
        instructions_.push_back(instructions);
        // The entry was added under the same lock, so size minus one is its index even when
        // several threads create sessions.
        return std::make_unique<Session>(*this, instructions_.size() - 1);
    }

  private:
    class Stream : public OnDeviceResponseStream {
      public:
        Stream(FakeOnDeviceModel& model, StreamScript script) : model_(model), script_(std::move(script)) {}

        // With snapshots "a" and "ab" and an error, the first two calls return the texts and the
        // third throws. Without an error the third returns nothing, which marks the end.
        std::optional<OnDeviceResponse> nextSnapshot(std::stop_token stop) override {
            if (next_ < script_.snapshots.size()) {
                return OnDeviceResponse{script_.snapshots[next_++], "snapshot"};
            }
            if (script_.holdUntilStopped) {
                std::mutex mutex;
                std::condition_variable_any changed;
                std::unique_lock lock(mutex);
                // The predicate is never true and nobody notifies, so only a stop request ends
                // this wait. A token that cannot be stopped would block forever. The mutex can be
                // local because it guards no shared data.
                changed.wait(lock, stop, [] { return false; });
                // Signalled before the throw, so a waiting test learns of the stop however the
                // reader handles the error.
                model_.stopped_->resume(true);
                throw script_.error.value_or(OnDeviceModelError::cancelled());
            }
            if (script_.error) {
                throw *script_.error;
            }
            return std::nullopt;
        }

      private:
        FakeOnDeviceModel& model_;
        StreamScript script_;
        std::size_t next_ = 0;
    };

    class Session : public OnDeviceSession {
      public:
        Session(FakeOnDeviceModel& model, std::size_t index) : model_(model), index_(index) {}

        std::unique_ptr<OnDeviceResponseStream>
        streamResponse(const std::string& prompt, const OnDeviceGenerationOptions& options) override {
            std::lock_guard lock(model_.mutex_);
            // Recorded when the stream is requested, so the call shows up even if no snapshot is
            // ever read.
            model_.calls_.push_back({"stream", index_, prompt, options});
            // With no script queued this stays empty, and the stream ends at its first read
            // instead of failing.
            StreamScript script;
            if (!model_.streams_.empty()) {
                script = std::move(model_.streams_.front());
                model_.streams_.pop_front();
            }
            return std::make_unique<Stream>(model_, std::move(script));
        }

        // The stop token is ignored: the answer is ready at once, so there is nothing to
        // interrupt.
        OnDeviceResponse respond(const std::string& prompt, const OnDeviceGenerationOptions& options,
                                 std::stop_token) override {
            // An empty string is the answer when no script is queued.
            RespondScript script = std::string();
            {
                std::lock_guard lock(model_.mutex_);
                model_.calls_.push_back({"respond", index_, prompt, options});
                if (!model_.responds_.empty()) {
                    script = std::move(model_.responds_.front());
                    model_.responds_.pop_front();
                }
            }
            // Runs after the lock is released, since script is by now a local value.
            if (auto* error = std::get_if<OnDeviceModelError>(&script)) {
                throw *error;
            }
            return {std::get<std::string>(script), "response"};
        }

      private:
        FakeOnDeviceModel& model_;
        std::size_t index_;
    };

    // Guards the two queues and the two records below. It is mutable so that the const accessors
    // can lock it.
    mutable std::mutex mutex_;
    std::deque<StreamScript> streams_;
    std::deque<RespondScript> responds_;
    std::vector<std::string> instructions_;
    std::vector<Call> calls_;
    // Shared ownership lets a test keep waiting on it independently of the model's lifetime.
    std::shared_ptr<OneShot<bool>> stopped_ = std::make_shared<OneShot<bool>>();
};

} // namespace kestrune::testkit

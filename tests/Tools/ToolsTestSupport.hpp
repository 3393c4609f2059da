/*
 * Gives the tool tests a ready ToolContext, a readable form of ToolResult for failed assertions, a
 * way to run queued work until a condition holds, and a recorder of EventBus payloads. The last
 * two combine: a condition passed to pumpUntil can ask the recorder how much has arrived.
 */
#pragma once

#include "Support/EventBus.hpp"
#include "Support/Executor.hpp"
#include "Tools/ToolContext.hpp"
#include "Tools/ToolResult.hpp"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrune {

// It stands in the namespace of ToolResult because GoogleTest finds PrintTo by argument-dependent
// lookup.
inline void PrintTo(const ToolResult& result, std::ostream* out) {
    *out << (result.isError ? "fail(" : "ok(") << ::testing::PrintToString(result.output) << ")";
}

} // namespace kestrune

namespace kestrune::testkit {

inline ToolContext toolContext(std::filesystem::path cwd, std::string sessionId = "session-1",
                               bool planModeActive = false) {
    ToolContext context;
    context.sessionId = std::move(sessionId);
    context.cwd = std::move(cwd);
    context.planModeActive = planModeActive;
    return context;
}

// Pumps the main executor until `done` holds; false after ten seconds of real time (a hang, not a
// timing check).
inline bool pumpUntil(ManualExecutor& executor, const std::function<bool()>& done) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline and before any work, so one that already holds
    // returns true without running anything.
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        // With nothing queued, the thread gives way so that other threads can finish and post
        // their work.
        if (executor.runPending() == 0)
            std::this_thread::yield();
    }
    return true;
}

// Every payload posted under one notification name, in order.
template <typename Payload> class PostedPayloads {
  public:
    // The handler keeps a pointer to this object, so the recorder must stay alive for as long as
    // the bus can post to it. A payload of another type than Payload makes any_cast throw.
    PostedPayloads(EventBus& bus, std::string_view name) {
        bus.subscribe(std::string(name), [this](const std::any& payload) {
            std::lock_guard lock(mutex_);
            payloads_.push_back(std::any_cast<Payload>(payload));
        });
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // posting.
    std::vector<Payload> all() const {
        std::lock_guard lock(mutex_);
        return payloads_;
    }
    std::size_t size() const { return all().size(); }

  private:
    mutable std::mutex mutex_;
    std::vector<Payload> payloads_;
};

} // namespace kestrune::testkit

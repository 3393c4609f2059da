#pragma once

#include "Support/Clock.hpp"
#include "Tools/Goals/GoalState.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrune {

// One goal per session, in memory only. The "/goal" command sets, shows, pauses, resumes and clears it;
// update_goal reports on it. No operation checks the status it replaces.
class GoalStore {
  public:
    explicit GoalStore(std::shared_ptr<Clock> clock);

    std::optional<GoalState> goal(const std::string& sessionId) const;
    // A new active goal with the message "Goal set", replacing any earlier one.
    void setGoal(const std::string& sessionId, const std::string& objective);
    // A non-empty blocker blocks the goal; otherwise it becomes completed or active and keeps the blocker
    // it had. A session without a goal gets one with the objective "(implicit)". Returns the new state.
    GoalState update(const std::string& sessionId, bool completed, std::string message,
                     const std::optional<std::string>& blockedReason);
    // These three do nothing for a session without a goal.
    void pause(const std::string& sessionId);
    void resume(const std::string& sessionId);
    void clear(const std::string& sessionId);

  private:
    void setStatus(const std::string& sessionId, GoalState::Status status);

    const std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::map<std::string, GoalState> bySession_;
};

} // namespace kestrune

#pragma once

#include <mutex>
#include <set>
#include <string>

namespace kestrune {

// Which sessions are in plan mode. In memory only: every session starts outside it.
class PlanModeStore {
  public:
    bool isActive(const std::string& sessionId) const;
    void enter(const std::string& sessionId);
    void exit(const std::string& sessionId);

  private:
    mutable std::mutex mutex_;
    std::set<std::string> active_;
};

} // namespace kestrune

#pragma once

#include "Tools/Background/BackgroundTaskRegistry.hpp"
#include "Tools/Subagents/SubagentDirectory.hpp"
#include "support/RealTime.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kestrune::testkit {

// Waits (in real time) until the task has ended and gives its final snapshot.
inline BackgroundTaskSnapshot ended(const BackgroundTaskRegistry& registry, const std::string& id) {
    eventually([&] { return registry.snapshot(id)->exitCode.has_value(); });
    return *registry.snapshot(id);
}

// Subagents held in a table; kill marks a running one killed.
class FakeSubagentDirectory : public SubagentDirectory {
  public:
    void add(SubagentTaskView view) {
        std::lock_guard lock(mutex_);
        views_[view.id] = std::move(view);
    }
    void setStatus(const std::string& id, std::string status) {
        std::lock_guard lock(mutex_);
        views_.at(id).status = std::move(status);
    }
    std::optional<SubagentTaskView> taskView(const std::string& id) const override {
        std::lock_guard lock(mutex_);
        auto found = views_.find(id);
        return found == views_.end() ? std::nullopt : std::optional(found->second);
    }
    bool kill(const std::string& id) override {
        std::lock_guard lock(mutex_);
        auto found = views_.find(id);
        if (found == views_.end())
            return false;
        if (found->second.status == "running")
            found->second.status = "killed";
        return true;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, SubagentTaskView> views_;
};

} // namespace kestrune::testkit

#pragma once

#include "Support/Clock.hpp"
#include "Support/Executor.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kestrune {

// Which copy buttons say "Copied": each one from its click until 1.6 s after its last click, on the
// injected clock. Changes are reported on the main executor, by the key of the button.
class CopyConfirmation {
  public:
    static constexpr std::chrono::milliseconds shownFor{1600};

    CopyConfirmation(Clock& clock, Executor& main, std::function<void(const std::string&)> onChange);
    ~CopyConfirmation();
    CopyConfirmation(const CopyConfirmation&) = delete;
    CopyConfirmation& operator=(const CopyConfirmation&) = delete;

    // Main thread.
    void copied(const std::string& key);
    bool isShown(const std::string& key) const { return shown_.contains(key); }

  private:
    void expire(const std::string& key, const std::shared_ptr<ClockTimer>& timer);

    Clock& clock_;
    Executor& main_;
    std::function<void(const std::string&)> onChange_;
    std::map<std::string, std::shared_ptr<ClockTimer>> shown_;
    // Timers that fire after this object is gone find it expired.
    std::shared_ptr<CopyConfirmation*> self_;
};

} // namespace kestrune

#pragma once

#include "Support/Defaults.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Whether demo mode is on and which showcase session was last opened. Every read goes to the defaults,
// so a change made anywhere is seen at the next call.
class DemoModeStore {
  public:
    static constexpr std::string_view demoModeKey = "kestrune.demoMode";
    static constexpr std::string_view sessionIdKey = "kestrune.demoSessionId";
    // The guide session's id, also the model id shown in demo mode.
    static constexpr std::string_view guideSessionId = "demo-guide";

    explicit DemoModeStore(std::shared_ptr<Defaults> defaults);

    bool isActive() const;
    void setActive(bool active);
    void disable() { setActive(false); }

    std::optional<std::string> sessionId() const;
    // nullopt removes the key.
    void setSessionId(std::optional<std::string> sessionId);

  private:
    std::shared_ptr<Defaults> defaults_;
};

} // namespace kestrune

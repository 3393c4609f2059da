#pragma once

#include "Support/Defaults.hpp"

#include <memory>
#include <string_view>

namespace kestrune {

// The user's switch for terminal tools, in user defaults; on while never set.
class ShellToolsPreference {
  public:
    static constexpr std::string_view key = "kestrune.shellToolsEnabled";

    explicit ShellToolsPreference(std::shared_ptr<Defaults> defaults);

    bool isEnabled() const;
    void setEnabled(bool enabled);

  private:
    std::shared_ptr<Defaults> defaults_;
};

} // namespace kestrune

#include "Tools/Shell/ShellToolsPreference.hpp"

namespace kestrune {

ShellToolsPreference::ShellToolsPreference(std::shared_ptr<Defaults> defaults)
    : defaults_(std::move(defaults)) {}

bool ShellToolsPreference::isEnabled() const {
    return defaults_->boolValue(std::string(key), true);
}

void ShellToolsPreference::setEnabled(bool enabled) {
    defaults_->set(std::string(key), enabled);
}

} // namespace kestrune

#pragma once

#include "App/FolderPicker.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrune::testkit {

// A folder picker that answers at once with `answer` (none: the user cancelled) and records the
// message of every pick.
class ScriptedFolderPicker : public FolderPicker {
  public:
    explicit ScriptedFolderPicker(std::optional<std::string> answer) : answer(std::move(answer)) {}

    void pickFolder(const QString& message, Done done) override {
        messages.push_back(message.toStdString());
        done(answer);
    }

    std::optional<std::string> answer;
    std::vector<std::string> messages;
};

} // namespace kestrune::testkit

#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace kestrune {

// Asks the user for one folder. The app shows the desktop's folder dialog (`DialogFolderPicker`);
// tests script the answer.
class FolderPicker {
  public:
    // The chosen folder's path as the picker gave it, none when the user cancelled.
    using Done = std::function<void(std::optional<std::string> path)>;

    virtual ~FolderPicker() = default;
    // Shows the picker without blocking, titled `message`, its accept button "Allow Access"; `done`
    // runs once, on the GUI thread.
    virtual void pickFolder(const QString& message, Done done) = 0;
};

} // namespace kestrune

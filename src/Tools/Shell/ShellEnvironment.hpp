#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The environment of every child process the tools start: this process's own, with a PATH that also
// finds what the user's package and version managers installed (a desktop session does not hand the
// application a login shell's PATH), and TERM when there is none. The folders are looked at again for
// every child, so tools installed while the application runs are found by the next command.
class ShellEnvironment {
  public:
    using Variables = std::map<std::string, std::string>;

    static constexpr std::array<std::string_view, 4> systemFolders{"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
    static constexpr std::string_view defaultTerminal = "xterm-256color";

    // The Homebrew (both layouts) and /usr/local bin and sbin folders, in the order they are searched.
    static std::vector<std::string> packageManagerFolders();

    // `userHome` is the account's home folder; `packageManagers` are searched after the tool folders in it.
    explicit ShellEnvironment(std::filesystem::path userHome,
                              std::vector<std::string> packageManagers = packageManagerFolders());

    // This process's environment with loginPath() as PATH (always set), TERM set to defaultTerminal only
    // when absent (an empty one is kept), then `overrides` on top.
    Variables processEnvironment(const Variables& overrides = {}) const;
    // The same as NAME=value entries, a child's complete environment.
    std::vector<std::string> processEntries(const Variables& overrides = {}) const;

    // The extra tool folders, the node folders, then the existing PATH's entries (trimmed), then the system
    // folders: each once, at its first place, and only when it exists (the system folders always).
    std::string loginPath(std::optional<std::string_view> existingPath) const;
    // Node installs of nvm (the three last names in descending text order), fnm (its folder, with the
    // default, lts-latest and latest aliases in front, the latest first) and volta.
    std::vector<std::string> nodeToolFolders() const;
    // ~/.local/bin, ~/.cargo/bin, ~/.bun/bin, ~/go/bin, then the package-manager folders.
    const std::vector<std::string>& extraToolFolders() const { return extraToolFolders_; }

  private:
    std::filesystem::path userHome_;
    std::vector<std::string> extraToolFolders_;
};

} // namespace kestrune

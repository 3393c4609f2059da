#include "Tools/Shell/ShellEnvironment.hpp"

#include "Support/Text.hpp"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The entry names of a folder; nullopt when it cannot be listed.
std::optional<std::vector<std::string>> entryNames(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return std::nullopt;
    std::vector<std::string> names;
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

ShellEnvironment::Variables inheritedVariables() {
    ShellEnvironment::Variables variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals != std::string_view::npos)
            variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return variables;
}

} // namespace

std::vector<std::string> ShellEnvironment::packageManagerFolders() {
    return {"/opt/homebrew/bin",
            "/opt/homebrew/sbin",
            "/usr/local/bin",
            "/usr/local/sbin",
            "/home/linuxbrew/.linuxbrew/bin",
            "/home/linuxbrew/.linuxbrew/sbin"};
}

ShellEnvironment::ShellEnvironment(fs::path userHome, std::vector<std::string> packageManagers)
    : userHome_(std::move(userHome)) {
    for (const char* folder : {".local/bin", ".cargo/bin", ".bun/bin", "go/bin"})
        extraToolFolders_.push_back((userHome_ / folder).string());
    extraToolFolders_.insert(extraToolFolders_.end(), packageManagers.begin(), packageManagers.end());
}

ShellEnvironment::Variables ShellEnvironment::processEnvironment(const Variables& overrides) const {
    Variables variables = inheritedVariables();
    auto path = variables.find("PATH");
    variables["PATH"] =
        loginPath(path == variables.end() ? std::nullopt : std::optional<std::string_view>(path->second));
    variables.emplace("TERM", defaultTerminal);
    for (const auto& [name, value] : overrides)
        variables[name] = value;
    return variables;
}

std::vector<std::string> ShellEnvironment::processEntries(const Variables& overrides) const {
    std::vector<std::string> entries;
    for (const auto& [name, value] : processEnvironment(overrides))
        entries.push_back(name + "=" + value);
    return entries;
}

std::string ShellEnvironment::loginPath(std::optional<std::string_view> existingPath) const {
    std::vector<std::string> folders;
    std::set<std::string, std::less<>> taken;
    auto offer = [&](std::string_view candidate) {
        std::string folder = trimmed(candidate);
        if (folder.empty())
            return;
        bool isSystemFolder = std::ranges::find(systemFolders, folder) != systemFolders.end();
        if ((!isSystemFolder && !pathExists(folder)) || !taken.insert(folder).second)
            return;
        folders.push_back(std::move(folder));
    };
    for (const auto& folder : extraToolFolders_)
        offer(folder);
    for (const auto& folder : nodeToolFolders())
        offer(folder);
    if (existingPath) {
        for (auto piece : splitDroppingEmpty(*existingPath, ':'))
            offer(piece);
    }
    for (auto folder : systemFolders)
        offer(folder);
    return joined(folders, ":");
}

std::vector<std::string> ShellEnvironment::nodeToolFolders() const {
    std::vector<std::string> folders;
    fs::path nvm = userHome_ / ".nvm/versions/node";
    if (auto versions = entryNames(nvm)) {
        std::ranges::sort(*versions, std::greater<>());
        versions->resize(std::min<std::size_t>(versions->size(), 3));
        for (const auto& version : *versions) {
            if (fs::path bin = nvm / version / "bin"; pathExists(bin))
                folders.push_back(bin.string());
        }
    }
    fs::path fnm = userHome_ / ".local/share/fnm";
    if (pathExists(fnm)) {
        folders.push_back(fnm.string());
        if (auto aliases = entryNames(fnm / "aliases")) {
            for (const char* alias : {"default", "lts-latest", "latest"}) {
                fs::path bin = fnm / "aliases" / alias / "bin";
                if (std::ranges::find(*aliases, alias) != aliases->end() && pathExists(bin))
                    folders.insert(folders.begin(), bin.string());
            }
        }
    }
    if (fs::path volta = userHome_ / ".volta/bin"; pathExists(volta))
        folders.push_back(volta.string());
    return folders;
}

} // namespace kestrune

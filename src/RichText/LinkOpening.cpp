#include "RichText/LinkOpening.hpp"

#include "RichText/CharacterClasses.hpp"
#include "Support/Files.hpp"
#include "Support/UrlEncoding.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <system_error>

namespace kestrune {

namespace {

namespace fs = std::filesystem;

// Files the desktop runs (or installs) when asked to open them, whatever their permission bits.
constexpr std::array<std::string_view, 14> launcherExtensions{"desktop", "appimage", "run",     "bin", "sh",
                                                              "bash",    "zsh",      "command", "exe", "msi",
                                                              "bat",     "cmd",      "jar",     "deb"};

// Judged on the name without the dots and spaces it ends in, which the desktop's type guess sees past.
bool isLauncher(const fs::path& path) {
    std::string name = path.filename().string();
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    const std::string extension = fs::path(name).extension().string();
    if (extension.empty())
        return false;
    std::string lower;
    for (char c : std::string_view(extension).substr(1))
        lower += rich::asciiLower(c);
    for (std::string_view launcher : launcherExtensions) {
        if (lower == launcher)
            return true;
    }
    return false;
}

// Whether a regular file's first bytes make it a program or launcher whatever its name: a script's "#!",
// an ELF or Windows program, a desktop entry (the desktop recognises one by its group within its start).
bool contentRuns(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return false;
    std::string start(4096, '\0');
    const ssize_t length = ::read(descriptor, start.data(), start.size());
    ::close(descriptor);
    start.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    const bool windowsProgram = start.starts_with("MZ") && start.find('\0') != std::string::npos;
    return start.starts_with("#!") ||
           start.starts_with("\x7f"
                             "ELF") ||
           windowsProgram || start.find("[Desktop Entry]") != std::string::npos ||
           start.find("[KDE Desktop Entry]") != std::string::npos;
}

bool isWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

} // namespace

LinkOpener::~LinkOpener() = default;

FileFacts fileFacts(const fs::path& path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
        return {};
    FileFacts facts{.exists = true, .isDirectory = fs::is_directory(status)};
    if (!facts.isDirectory) {
        // What opens is the file the path resolves to: its bits, its name and its bytes, and the name
        // clicked too, which the desktop may go by.
        const fs::path target = fs::canonical(path, error);
        auto executable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        facts.runsWhenOpened = error || (status.permissions() & executable) != fs::perms::none ||
                               isLauncher(path) || isLauncher(target) ||
                               (fs::is_regular_file(status) && contentRuns(target));
    }
    return facts;
}

LinkAction linkAction(const URL& url, const FileFacts& facts) {
    if (url.isFileURL()) {
        if (facts.exists && !facts.runsWhenOpened)
            return LinkAction::open;
        return LinkAction::reveal;
    }
    if (isWebScheme(url.scheme))
        return LinkAction::open;
    if (url.scheme == "javascript" || url.scheme == "data" || url.scheme.empty())
        return LinkAction::refuse;
    return LinkAction::confirmThenOpen;
}

namespace {

LinkAction decide(const URL& url) {
    return linkAction(url, url.isFileURL() ? fileFacts(url.path) : FileFacts{});
}

bool carryOut(const URL& url, LinkAction action, LinkOpener& opener) {
    switch (action) {
    case LinkAction::open:
        return opener.open(url);
    case LinkAction::reveal:
        opener.reveal(url.path);
        return true;
    case LinkAction::confirmThenOpen:
        opener.openAfterConfirmation(url);
        return true;
    case LinkAction::refuse:
        break;
    }
    return false;
}

} // namespace

bool openOrReveal(const URL& url, LinkOpener& opener) {
    return carryOut(url, decide(url), opener);
}

LinkOpenResult linkOpenResult(const URL& url, LinkOpener& opener) {
    LinkAction action = decide(url);
    // A refused link is not handed to the desktop either: that would open it after all.
    if (action == LinkAction::refuse || carryOut(url, action, opener))
        return LinkOpenResult::handled;
    return LinkOpenResult::systemAction;
}

bool openLinkTarget(std::string_view text, LinkOpener& opener) {
    std::string_view target = rich::trimWhitespace(text);
    if (target.empty())
        return false;
    if (target.starts_with("file://")) {
        if (auto url = URL::parse(target); url && url->isFileURL())
            return openOrReveal(*url, opener);
        std::string_view rest = target.substr(7);
        std::string path = percentDecode(rest).value_or(std::string(rest));
        return openOrReveal(URL::fileURL(path), opener);
    }
    if (target.starts_with("http://") || target.starts_with("https://")) {
        if (auto url = URL::parse(target))
            return openOrReveal(*url, opener);
    }
    if (target.starts_with("/") || target.starts_with("~"))
        return openOrReveal(URL::fileURL(expandTilde(target).string()), opener);
    if (auto url = URL::parse(target); url && !url->scheme.empty())
        return openOrReveal(*url, opener);
    return false;
}

} // namespace kestrune

#include "Tools/Permissions/AgentControlWrites.hpp"

#include "Inference/Demo/DemoShowcase.hpp"
#include "Model/Configuration/InstructionFiles.hpp"
#include "Support/Defaults.hpp"
#include "Support/Files.hpp"
#include "Support/LinkPath.hpp"
#include "Support/OneOf.hpp"
#include "Support/Text.hpp"
#include "Tools/NamedPath.hpp"
#include "Tools/Permissions/SafeCommand.hpp"
#include "Tools/Permissions/ShellWords.hpp"
#include "Tools/Permissions/StartupSources.hpp"
#include "Tools/Shell/ShellEnvironment.hpp"
#include "Tools/WorkspacePaths.hpp"

#include <fnmatch.h>
#include <glob.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// What the home runs at the next login, shell or graphical session. A "*" stands for any run of
// characters within its part, so each shell's family of start-up files is one row.
// The shells' start-up files and folders, the environment of every login, and the user's services.
constexpr std::array<std::string_view, 28> shellStartPaths{
    ".bash*",
    ".zsh*",
    ".zprofile",
    ".zlogin",
    ".zlogout",
    ".profile",
    ".login",
    ".logout",
    ".kshrc",
    ".mkshrc",
    ".cshrc",
    ".tcshrc",
    ".yashrc",
    ".shrc",
    ".xonshrc",
    ".inputrc",
    ".envrc",
    ".config/fish",
    ".config/zsh",
    ".config/xonsh",
    ".config/nushell",
    ".config/elvish",
    ".elvish",
    ".config/powershell",
    ".pam_environment",
    ".config/environment.d",
    ".config/systemd/user",
    ".local/share/systemd/user",
};

// What the graphical session, its window manager and the desktop start, and its launchers.
constexpr std::array<std::string_view, 36> desktopStartPaths{
    ".xprofile",
    ".xinitrc",
    ".xsession",
    ".xsessionrc",
    ".xserverrc",
    ".Xclients",
    ".xbindkeysrc",
    ".config/autostart",
    ".config/autostart-scripts",
    ".config/plasma-workspace",
    ".kde/Autostart",
    ".config/openbox",
    ".config/lxsession",
    ".config/lxqt",
    ".config/i3",
    ".i3",
    ".config/sway",
    ".config/hypr",
    ".config/awesome",
    ".config/bspwm",
    ".config/sxhkd",
    ".config/herbstluftwm",
    ".config/qtile",
    ".config/xmonad",
    ".xmonad",
    ".config/labwc",
    ".config/river",
    ".config/niri",
    ".config/wayfire.ini",
    ".config/xfce4/xfconf",
    ".local/share/applications",
    ".local/share/dbus-1",
    ".config/xfce4/panel",
    ".config/lxpanel",
    ".config/waybar",
    ".config/polybar",
};

// The agent home's, the application-support folder's and this program's settings' usual places, as the
// user's home names them.
constexpr std::array<std::string_view, 3> usualRoots{".zori", ".local/share/Kestrune", ".config/Kestrune"};

// The XDG variables that move a row's folder ("XDG_CONFIG_HOME" moves ".config/…"), each a folder of the
// user's own settings wherever it is.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> xdgFolders{{
    {"XDG_CONFIG_HOME", ".config/"},
    {"XDG_DATA_HOME", ".local/share/"},
    {"XDG_STATE_HOME", ".local/state/"},
    {"XDG_CACHE_HOME", ".cache/"},
}};

// Names Python runs as it starts, wherever they are: a ".pth" line that starts with "import" runs.
constexpr std::array<std::string_view, 2> pythonStartupNames{"sitecustomize.py", "usercustomize.py"};

// Links looked at beneath the home's hidden entries and the XDG folders, for where a control place leads.
constexpr int linkDepth = 2;
constexpr std::size_t maximumLinkEntries = 4096;

// Code inside code inside a command followed at most; deeper, it could be anything.
constexpr int maximumNestedCode = 4;
// Folders a line may move its commands to before where they run counts as unknown.
constexpr std::size_t maximumFolders = 16;
// Matches on disk judged one by one; a pattern with more could hide one.
constexpr std::size_t maximumMatchesJudged = 4096;

using Parts = std::vector<std::string>;

// A name taken literally where parts are read as patterns.
std::string escapedForPattern(std::string_view name) {
    std::string escaped;
    for (char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The parts of a path after its root, each as a pattern that matches it alone.
Parts literalParts(const fs::path& path) {
    Parts parts;
    for (const fs::path& part : path.relative_path())
        if (!part.empty())
            parts.push_back(escapedForPattern(part.string()));
    return parts;
}

// The parts of a path after its root, as named.
Parts namedParts(const fs::path& path) {
    Parts parts;
    for (const fs::path& part : path.relative_path())
        if (!part.empty())
            parts.push_back(part.string());
    return parts;
}

// A pattern's parts, split at the slashes no backslash takes literally, "." dropped and ".." taking
// the part before it as the text reads.
Parts globParts(std::string_view pattern) {
    Parts parts;
    std::string part;
    auto endPart = [&] {
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] == '\\' && at + 1 < pattern.size()) {
            part += pattern.substr(at, 2);
            ++at;
        } else if (pattern[at] == '/') {
            endPart();
        } else {
            part += pattern[at];
        }
    }
    endPart();
    return parts;
}

// One place of a glob pattern: a character, any one character ("?" or a bracket expression, whose set
// is taken as any), or a run of any characters ("*").
struct Atom {
    enum class Kind { character, any, run } kind;
    char c = 0;
};

std::vector<Atom> atomsOf(std::string_view pattern) {
    std::vector<Atom> atoms;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char c = pattern[at];
        if (c == '\\' && at + 1 < pattern.size()) {
            atoms.push_back({Atom::Kind::character, lowercased(pattern.substr(++at, 1)).front()});
        } else if (c == '*') {
            atoms.push_back({Atom::Kind::run});
        } else if (c == '?') {
            atoms.push_back({Atom::Kind::any});
        } else if (std::size_t close = pattern.find(']', at + 2);
                   c == '[' && close != std::string_view::npos) {
            atoms.push_back({Atom::Kind::any});
            at = close;
        } else {
            atoms.push_back({Atom::Kind::character, lowercased(std::string_view(&c, 1)).front()});
        }
    }
    return atoms;
}

// Whether some name matches both patterns, without regard to ASCII case. Unless `dotsMatched`, a
// wildcard does not match a leading ".", as the shells' globs do not by default.
bool patternsMeet(std::string_view first, std::string_view second, bool dotsMatched) {
    const std::vector<Atom> a = atomsOf(first);
    const std::vector<Atom> b = atomsOf(second);
    auto leadingDot = [](const std::vector<Atom>& atoms) {
        return !atoms.empty() && atoms.front().kind == Atom::Kind::character && atoms.front().c == '.';
    };
    if (!dotsMatched && leadingDot(a) != leadingDot(b))
        return false;
    // met[i][j]: some text matches the first i atoms of `a` and the first j of `b` alike.
    std::vector<std::vector<char>> met(a.size() + 1, std::vector<char>(b.size() + 1, 0));
    met[0][0] = 1;
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            if (!met[i][j])
                continue;
            const bool aRuns = i < a.size() && a[i].kind == Atom::Kind::run;
            const bool bRuns = j < b.size() && b[j].kind == Atom::Kind::run;
            if (aRuns)
                met[i + 1][j] = 1;
            if (bRuns)
                met[i][j + 1] = 1;
            if (i == a.size() || j == b.size())
                continue;
            if (aRuns && !bRuns)
                met[i][j + 1] = 1;
            else if (bRuns && !aRuns)
                met[i + 1][j] = 1;
            else if (!aRuns &&
                     (a[i].kind == Atom::Kind::any || b[j].kind == Atom::Kind::any || a[i].c == b[j].c))
                met[i + 1][j + 1] = 1;
        }
    }
    return met[a.size()][b.size()];
}

bool nameMatches(const std::string& place, const std::string& name) {
    return ::fnmatch(place.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

// Whether `path` is `place` or lies beneath it.
bool liesAtOrUnder(const Parts& path, const Parts& place) {
    return path.size() >= place.size() && std::equal(place.begin(), place.end(), path.begin(), nameMatches);
}

// Whether `path` is a folder above `place`.
bool holds(const Parts& path, const Parts& place) {
    return path.size() < place.size() &&
           std::equal(path.begin(), path.end(), place.begin(),
                      [](const std::string& name, const std::string& placePart) {
                          return nameMatches(placePart, name);
                      });
}

// The path as written and with its links followed; none when its links loop.
std::optional<std::vector<fs::path>> spellingsOf(const fs::path& path) {
    auto followed = pathWithLinksFollowed(path);
    if (!followed)
        return std::nullopt;
    return std::vector<fs::path>{path.lexically_normal(), *followed};
}

// Why Python or the engine reads a file by its name alone, wherever it is: a ".pth" file,
// sitecustomize.py or usercustomize.py; an agent instruction file but the one of `workspace` itself.
std::optional<ControlWrite> controlByName(const fs::path& file, const fs::path& workspace,
                                          const fs::path& userHome) {
    const std::string name = lowercased(file.filename().string());
    if ((name.size() > 4 && name.ends_with(".pth")) || isOneOf(pythonStartupNames, name))
        return ControlWrite::pythonStartup;
    const bool instructions = std::ranges::any_of(
        instructionFileNames, [&](std::string_view known) { return lowercased(known) == name; });
    if (!instructions)
        return std::nullopt;
    const bool ownWorkspace =
        !workspace.empty() && !isHomeOrAbove(workspace, userHome) &&
        std::ranges::any_of(spellingsOf(workspace).value_or(std::vector<fs::path>{}),
                            [&](const fs::path& folder) { return file.parent_path() == folder; });
    return ownWorkspace ? std::nullopt : std::optional(ControlWrite::instructions);
}

// The places that hold what this program obeys or what runs at the next login, each as written and with
// its links followed, with why a write there is asked about; a row's parts from its first "*" on stay
// patterns. When a path lies in several, the first added says why.
class ControlPlaces {
  public:
    ControlPlaces(const ZoriPaths& paths, const fs::path& userHome, std::string_view sessionId,
                  const StartupReading& startup, const fs::path& workspace)
        : sessionId_(lowercased(sessionId)), userHome_(userHome), workspace_(workspace) {
        for (const fs::path& root : {paths.home(), paths.appSupportDirectory()})
            addControlled(ControlWrite::agentControl, root);
        addControlled(ControlWrite::agentControl, FileDefaults::standardLocation().parent_path());
        for (std::string_view root : usualRoots)
            addControlled(ControlWrite::agentControl, userHome, root);
        // Where an XDG variable, in this process or set by the start-up files, moves the user's settings,
        // what is started from there moves along.
        std::vector<std::pair<fs::path, std::string_view>> moved;
        for (const auto& [variable, rows] : xdgFolders) {
            const auto value = startup.variables.find(std::string(variable));
            if (value == startup.variables.end() || !value->second.starts_with('/'))
                continue;
            const fs::path folder = fs::path(value->second).lexically_normal();
            if (folder != (userHome / rows).lexically_normal() && !isHomeOrAbove(folder, userHome))
                moved.emplace_back(folder, rows);
        }
        auto addRows = [&](ControlWrite reason, const auto& rows) {
            for (std::string_view row : rows) {
                addControlled(reason, userHome, row);
                for (const auto& [folder, movedRows] : moved)
                    if (row.starts_with(movedRows))
                        addControlled(reason, folder, row.substr(movedRows.size()));
            }
        };
        addRows(ControlWrite::nextShell, shellStartPaths);
        addRows(ControlWrite::desktop, desktopStartPaths);
        for (const fs::path& sourced : startup.sourced)
            addControlled(ControlWrite::nextShell, sourced);
        for (const std::string& unread : startup.unread)
            addControlled(ControlWrite::nextShell, "/", std::string_view(unread).substr(1));
        addSearchPath(userHome, startup.searchPath);
        // Every hidden entry of the home is the user's own environment, whatever the workspace, and so is
        // every folder an XDG variable names.
        addControlled(ControlWrite::homeSettings, userHome, ".*");
        std::vector<fs::path> linkRoots;
        for (const auto& [folder, rows] : moved) {
            addControlled(ControlWrite::homeSettings, folder);
            linkRoots.push_back(folder);
        }
        addLinkTargets(userHome, linkRoots);
        for (const fs::path& support : {paths.appSupportDirectory(), userHome / ".local/share/Kestrune"}) {
            for (Parts& spelling : placeSpellings(support / DemoShowcase::workspaceFolderName))
                excepted_.push_back(std::move(spelling));
        }
        if (ZoriPaths::isValidSessionId(sessionId)) {
            for (auto& spelling : spellingsOf(paths.sessionsDirectory()).value_or(std::vector<fs::path>{}))
                sessionFolders_.push_back(spelling);
        }
    }

    // See writesAgentControl. Why, when true: met().
    bool written(const fs::path& path) const {
        const auto spellings = spellingsOf(path);
        if (!spellings)
            return true;
        return std::ranges::any_of(*spellings, [&](const fs::path& spelling) {
            if (isOwnPlan(spelling))
                return false;
            const Parts parts = namedParts(spelling);
            auto within = [&](const Parts& place) { return liesAtOrUnder(parts, place); };
            if (std::ranges::any_of(excepted_, within))
                return false;
            if (meets(within))
                return true;
            const auto byName = controlByName(spelling, workspace_, userHome_);
            if (byName && !met_)
                met_ = byName;
            return byName.has_value();
        });
    }

    // Why the place last met is asked about: see ControlWrite.
    std::optional<ControlWrite> met() const { return met_; }

    // Whether a command's word naming `path` may reach a control file: it names one, or a folder that
    // holds one (a copy or an unpacking into it may land there).
    bool reachedFrom(const fs::path& path) const {
        if (written(path))
            return true;
        const auto spellings = spellingsOf(path);
        return std::ranges::any_of(*spellings, [&](const fs::path& spelling) {
            const Parts parts = namedParts(spelling);
            return meets([&](const Parts& place) { return holds(parts, place); });
        });
    }

    // The same for every path an absolute glob pattern may match: judged on the pattern itself, part by
    // part against the places, and on each of its matches on disk now. A "**" could span any depth.
    // `dotsMatched`: see patternsMeet.
    bool reachedFromPattern(const std::string& pattern, bool dotsMatched) const {
        const Parts parts = globParts(pattern);
        if (std::ranges::any_of(parts,
                                [](const std::string& part) { return part.find("**") != std::string::npos; }))
            return true;
        if (meets([&](const Parts& place) {
                const std::size_t common = std::min(parts.size(), place.size());
                return std::equal(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(common),
                                  place.begin(), [&](const std::string& a, const std::string& b) {
                                      return patternsMeet(a, b, dotsMatched);
                                  });
            }))
            return true;
        glob_t found{};
        const int status =
            ::glob(pattern.c_str(), GLOB_NOSORT | (dotsMatched ? GLOB_PERIOD : 0), nullptr, &found);
        bool reached = status != 0 && status != GLOB_NOMATCH;
        if (status == 0) {
            reached = found.gl_pathc > maximumMatchesJudged;
            for (std::size_t at = 0; !reached && at < found.gl_pathc; ++at)
                reached = reachedFrom(found.gl_pathv[at]);
        }
        ::globfree(&found);
        return reached;
    }

  private:
    struct Place {
        Parts parts;
        ControlWrite reason;
    };

    // The place `row` names beneath `root`, as written and with links followed up to the row's first
    // pattern part; the rest stays as written.
    static std::vector<Parts> placeSpellings(const fs::path& root, std::string_view row = {}) {
        const Parts rowParts = globParts(row);
        const auto wild = std::ranges::find_if(
            rowParts, [](const std::string& part) { return part.find('*') != std::string::npos; });
        fs::path literal = root;
        for (auto part = rowParts.begin(); part != wild; ++part)
            literal /= *part;
        std::vector<fs::path> spellings{literal.lexically_normal()};
        if (auto followed = pathWithLinksFollowed(literal))
            spellings.push_back(*followed);
        std::vector<Parts> places;
        for (const fs::path& spelling : spellings) {
            Parts parts = literalParts(spelling);
            parts.insert(parts.end(), wild, rowParts.end());
            places.push_back(std::move(parts));
        }
        return places;
    }

    void addControlled(ControlWrite reason, const fs::path& root, std::string_view row = {}) {
        for (Parts& parts : placeSpellings(root, row))
            controlled_.push_back({std::move(parts), reason});
    }

    // Every folder of the PATH the commands run with: the tool folders the program puts first (whether
    // they exist yet or not), this process's own, the start-up files' and the system's.
    void addSearchPath(const fs::path& userHome, const std::vector<fs::path>& startupPath) {
        const ShellEnvironment environment(userHome);
        std::vector<fs::path> folders(startupPath);
        for (const auto& list : {environment.extraToolFolders(), environment.nodeToolFolders()})
            folders.insert(folders.end(), list.begin(), list.end());
        folders.insert(folders.end(), ShellEnvironment::systemFolders.begin(),
                       ShellEnvironment::systemFolders.end());
        for (const fs::path& folder : folders)
            if (folder.is_absolute() && !isHomeOrAbove(folder, userHome))
                addControlled(ControlWrite::searchPath, folder);
    }

    // Where a link in a control place leads is one too, for the same reason: the links among the home's
    // hidden entries and in `roots`, down to linkDepth levels, a bounded number of entries in all.
    void addLinkTargets(const fs::path& userHome, const std::vector<fs::path>& roots) {
        std::vector<std::pair<fs::path, int>> folders{{userHome, 0}};
        for (const fs::path& root : roots)
            folders.emplace_back(root, 0);
        std::size_t looked = 0;
        for (std::size_t at = 0; at < folders.size() && looked < maximumLinkEntries; ++at) {
            const auto [folder, depth] = folders[at];
            std::error_code error;
            for (fs::directory_iterator it(folder, error), end;
                 !error && it != end && looked < maximumLinkEntries; it.increment(error)) {
                const fs::path entry = it->path();
                if (folder == userHome && depth == 0 && !entry.filename().string().starts_with('.'))
                    continue;
                ++looked;
                std::error_code typeError;
                if (it->is_symlink(typeError)) {
                    addLinkTarget(entry, userHome);
                } else if (depth + 1 < linkDepth && it->is_directory(typeError)) {
                    folders.emplace_back(entry, depth + 1);
                }
            }
        }
    }

    void addLinkTarget(const fs::path& link, const fs::path& userHome) {
        const auto target = pathWithLinksFollowed(link);
        if (!target || isHomeOrAbove(*target, userHome))
            return;
        const Parts parts = namedParts(link.lexically_normal());
        const auto place = std::ranges::find_if(
            controlled_, [&](const Place& candidate) { return liesAtOrUnder(parts, candidate.parts); });
        if (place != controlled_.end())
            controlled_.push_back({literalParts(*target), place->reason});
    }

    // Whether some control place passes `test`; the first that does says why.
    template <typename Test> bool meets(Test test) const {
        auto place =
            std::ranges::find_if(controlled_, [&](const Place& candidate) { return test(candidate.parts); });
        if (place == controlled_.end())
            return false;
        if (!met_)
            met_ = place->reason;
        return true;
    }

    // The plan file is sessions/<project key>/<session id>/plan.md; the id is unique, so under any key it
    // is the session's own.
    bool isOwnPlan(const fs::path& spelling) const {
        const fs::path folder = spelling.parent_path();
        return spelling.filename() == "plan.md" && folder.filename() == sessionId_ &&
               std::ranges::find(sessionFolders_, folder.parent_path().parent_path()) !=
                   sessionFolders_.end();
    }

    std::vector<Place> controlled_;
    std::vector<Parts> excepted_;
    mutable std::optional<ControlWrite> met_;
    std::vector<fs::path> sessionFolders_;
    std::string sessionId_;
    fs::path userHome_;
    fs::path workspace_;
};

// What a command run in `folder` reaches at `path`: a path through the shell's own /proc/self is taken
// from its folder or root; none when it goes through another process's, which may be the shell's own.
std::optional<fs::path> asTheShellSees(const fs::path& path, const fs::path& folder) {
    const fs::path normal = path.lexically_normal();
    const std::vector<fs::path> parts(normal.begin(), normal.end());
    if (parts.size() < 4 || parts[1] != "proc" ||
        (parts[3] != "cwd" && parts[3] != "root" && parts[3] != "task"))
        return path;
    if ((parts[2] != "self" && parts[2] != "thread-self") || parts[3] == "task")
        return std::nullopt;
    fs::path seen = parts[3] == "cwd" ? folder : fs::path("/");
    for (std::size_t at = 4; at < parts.size(); ++at)
        seen /= parts[at];
    return seen;
}

// "cd" and "pushd" move the rest of the line to another folder.
bool changesFolder(const ShellWord& word) {
    const std::string name = literalOf(word);
    return name == "cd" || name == "pushd";
}

// How one command line is judged: the folders its commands may run in, and the places.
struct LineJudge {
    const ControlPlaces& places;
    const fs::path& userHome;
    std::vector<fs::path> folders;
    // The line may turn on bash's dotglob or zsh's globdots, after which a wildcard matches a leading ".".
    bool dotsMatched;
    // The whole command, where the variables of code inside it may be set.
    std::string_view enclosing;
    // A "cd" on the line may have moved to a folder known only when it runs.
    bool unknownFolder = false;

    bool pathReaches(const fs::path& path) const {
        for (const fs::path& folder : folders) {
            auto seen = asTheShellSees(path.is_absolute() ? path : folder / path, folder);
            if (!seen || places.reachedFrom(*seen))
                return true;
            if (path.is_absolute() && !path.string().starts_with("/proc/"))
                break;
        }
        return false;
    }

    bool patternReaches(const ShellWord& word) const {
        const bool absolute = word.front().c == '/';
        for (const fs::path& folder : folders) {
            const std::string pattern =
                (absolute ? std::string() : escapedForPattern(folder.string()) + "/") + patternOf(word);
            if (pattern.starts_with("/proc/") || places.reachedFromPattern(pattern, dotsMatched))
                return true;
            if (absolute)
                break;
        }
        return false;
    }

    // Whether a word may name a control file or a folder above one. Of a word only partly known before
    // it runs, what comes before its unknown part is judged as a folder the rest may lie beneath; after
    // a move to an unknown folder, a hidden name may lie in any.
    bool wordReaches(const ShellWord& word) const {
        for (ShellWord candidate : pathCandidates(word)) {
            if (hasUnknown(candidate)) {
                candidate = knownPrefix(candidate);
                if (candidate.empty())
                    continue;
            }
            if (unknownFolder && candidate.front().c == '.')
                return true;
            auto expanded = withTildeExpanded(candidate, folders.front(), userHome);
            auto alternatives = expanded ? braceExpansions(*expanded) : std::nullopt;
            if (!alternatives)
                return true;
            for (const ShellWord& alternative : *alternatives) {
                if (alternative.empty())
                    continue;
                if (hasUnquoted(alternative, "*?[") ? patternReaches(alternative)
                                                    : pathReaches(literalOf(alternative)))
                    return true;
            }
        }
        return false;
    }

    // A "cd" or "pushd" adds the folder it moves to (the home when it names none) to those the rest of
    // the line may run in, since it may or may not have happened; false when that folder is unknown.
    bool followFolderChange(const SimpleCommand& command) {
        auto change = std::ranges::find_if(command, changesFolder);
        if (change == command.end())
            return true;
        auto operand = std::find_if(change + 1, command.end(), [](const ShellWord& word) {
            const std::string text = literalOf(word);
            return !text.starts_with('-') || text == "-";
        });
        if (operand == command.end()) {
            folders.push_back(userHome);
            return folders.size() <= maximumFolders;
        }
        if (hasUnknown(*operand)) {
            unknownFolder = true;
            return true;
        }
        auto expanded = withTildeExpanded(*operand, folders.front(), userHome);
        auto alternatives = expanded ? braceExpansions(*expanded) : std::nullopt;
        if (!alternatives || literalOf(*operand) == "-")
            return false;
        std::vector<fs::path> added;
        for (const ShellWord& alternative : *alternatives) {
            if (hasUnquoted(alternative, "*?["))
                return false;
            for (const fs::path& folder : folders)
                added.push_back((folder / literalOf(alternative)).lexically_normal());
        }
        folders.insert(folders.end(), added.begin(), added.end());
        return folders.size() <= maximumFolders;
    }

    bool linesReach(std::string_view text, bool code, int depth) {
        if (depth > maximumNestedCode)
            return true;
        auto line = readShellLine(text, code, userHome, enclosing);
        if (!line)
            return true;
        for (const std::string& substitution : line->substitutions) {
            if (linesReach(substitution, false, depth + 1))
                return true;
        }
        for (const SimpleCommand& command : line->commands) {
            const bool moves = std::ranges::any_of(command, changesFolder);
            for (const ShellWord& word : command) {
                if (mayBeCode(word) && linesReach(literalOf(word), true, depth + 1))
                    return true;
                // A move to another folder writes nothing; where the line then writes is judged.
                if (!moves && wordReaches(word))
                    return true;
            }
            if (!followFolderChange(command))
                return true;
        }
        return false;
    }
};

// Whether the text names a control place literally, in any language a command may hold, and why it is
// one: a row's text up to its first "*", which must then be followed by more of a name; a file the
// start-up files run; a hidden entry of the home.
std::optional<ControlWrite> namesControlPlace(std::string_view command, const ZoriPaths& paths,
                                              const fs::path& userHome,
                                              const std::vector<fs::path>& startupSourced) {
    const std::string lower = lowercased(command);
    auto names = [&](std::string_view row) {
        const std::size_t wild = row.find('*');
        const std::string fragment = lowercased(row.substr(0, wild));
        for (std::size_t at = lower.find(fragment); at != std::string::npos;
             at = lower.find(fragment, at + 1)) {
            if (wild == std::string_view::npos)
                return true;
            const std::size_t next = at + fragment.size();
            if (next < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[next])) ||
                                        lower[next] == '_' || lower[next] == '.' || lower[next] == '-'))
                return true;
        }
        return false;
    };
    if (names(paths.home().string()) || names(paths.appSupportDirectory().string()) ||
        names(FileDefaults::standardLocation().parent_path().string()) ||
        std::ranges::any_of(usualRoots, names))
        return ControlWrite::agentControl;
    // A file the start-up files run, named whole: not the start of a longer name beside it.
    auto namesWhole = [&](const fs::path& file) {
        const std::string fragment = lowercased(file.string());
        for (std::size_t at = lower.find(fragment); at != std::string::npos;
             at = lower.find(fragment, at + 1)) {
            const std::size_t next = at + fragment.size();
            if (next == lower.size() || !(std::isalnum(static_cast<unsigned char>(lower[next])) ||
                                          lower[next] == '_' || lower[next] == '.' || lower[next] == '-'))
                return true;
        }
        return false;
    };
    if (std::ranges::any_of(shellStartPaths, names) || std::ranges::any_of(startupSourced, namesWhole))
        return ControlWrite::nextShell;
    if (std::ranges::any_of(desktopStartPaths, names))
        return ControlWrite::desktop;
    if (names("sitecustomize.py") || names("usercustomize.py") || namesWhole(".pth"))
        return ControlWrite::pythonStartup;
    if (names("~/.*") || names((userHome / ".*").string()))
        return ControlWrite::homeSettings;
    return std::nullopt;
}

} // namespace

std::string_view controlWriteReason(ControlWrite write) {
    switch (write) {
    case ControlWrite::agentControl:
        return "Changes what Kestrune obeys";
    case ControlWrite::nextShell:
        return "Runs at your next login or shell";
    case ControlWrite::desktop:
        return "Your desktop's settings, run at your next login";
    case ControlWrite::homeSettings:
        return "Your own settings in your home folder";
    case ControlWrite::searchPath:
        return "A program your commands run by name";
    case ControlWrite::pythonStartup:
        return "Runs whenever Python starts";
    case ControlWrite::instructions:
        return "Instructions the agent reads in other folders";
    case ControlWrite::unknown:
        break;
    }
    return "Cannot be read before it runs, and may change your settings or what runs at your next login";
}

bool writesAgentControl(const fs::path& path, const ZoriPaths& paths, const fs::path& userHome,
                        std::string_view sessionId, const fs::path& workspace) {
    return ControlPlaces(paths, userHome, sessionId, readStartupFiles(userHome), workspace).written(path);
}

std::optional<ControlWrite> callMayWriteAgentControl(const ToolDefinition& tool, std::string_view command,
                                                     std::string_view argumentsJSON,
                                                     const fs::path& workspace, const ZoriPaths& paths,
                                                     const fs::path& userHome, std::string_view sessionId) {
    if (command.empty() && tool.kind != ToolKind::edit && tool.kind != ToolKind::write &&
        tool.kind != ToolKind::delete_)
        return std::nullopt;
    if (!command.empty() && isSafeReadOnlyCommand(command))
        return std::nullopt;
    const StartupReading startup = readStartupFiles(userHome);
    const ControlPlaces places(paths, userHome, sessionId, startup, workspace);
    if (!command.empty()) {
        if (auto named = namesControlPlace(command, paths, userHome, startup.sourced))
            return named;
        const std::string options = replacingAll(lowercased(command), "_", "");
        const bool dotsMatched =
            options.find("dotglob") != std::string::npos || options.find("globdots") != std::string::npos;
        LineJudge judge{places, userHome, {workspace}, dotsMatched, command};
        if (!judge.linesReach(command, false, 0))
            return std::nullopt;
        return places.met().value_or(ControlWrite::unknown);
    }
    auto path = namedPath(argumentsJSON);
    if (!path || !places.written(resolvePath(*path, workspace, userHome)))
        return std::nullopt;
    return places.met().value_or(ControlWrite::unknown);
}

} // namespace kestrune

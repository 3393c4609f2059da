#pragma once

#include "Model/Records/Modes.hpp"
#include "Model/Records/ToolDefinition.hpp"
#include "Model/Records/UserPrompts.hpp"
#include "Support/Clock.hpp"
#include "Support/Files.hpp"
#include "Tools/Permissions/CallReading.hpp"
#include "Tools/Permissions/PathReadRule.hpp"
#include "Tools/Permissions/PermissionBroker.hpp"
#include "Tools/Permissions/PermissionGrantStore.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// One session's gate before every tool call: the call runs at once, or waits for the user's answer.
// Answers are remembered in memory for the session and, once the gate is bound to its session and
// workspace, in that workspace's project and session grant files; "always allow all" is global. A grant
// for a tool that changes files reaches only the workspace (and the session's plan file): an edit
// elsewhere is asked about each time. A call that could read a secret (CredentialPaths) or write what
// git reads as configuration or runs (GitControlWrites), what this program obeys or what runs at the next
// login (AgentControlWrites), or a fetch of a private network's host
// (WebFetchTool::privateNetworkHost, named in the question), is asked about every time, in every mode and
// whatever was granted, and its answer grants that call only. So is a read-only call (a read-only tool,
// or a command isSafeReadOnlyCommand lets by) that could read where the user's environment lives in the
// home (HomeEnvironmentReads) outside the workspace and the folders the user allowed; and, in the ask and
// auto modes, one that reads anywhere else outside them that is not known to hold only shared software
// (OutsideReads). For a file tool's read either question offers "Always allow this folder"
// (ReadFolderGrants) on the package the file belongs to (dependencyRoot) or its own folder, filed as a
// command grant is. The call is read once (CallReading) and every rule judges that reading; each question
// gives the reason of the rule that asked. A command that cannot be read before it runs is no settings
// write: it goes the way its mode says, and in ask mode its question says so. A tool's result is shared
// with the model only once the user allowed it when it holds a secret (mayShareResult).
class PermissionGate {
  public:
    // Starts in `mode`, allowing everything only when the global grant file says so. `userHome` names the
    // paths given with "~".
    PermissionGate(PermissionMode mode, std::shared_ptr<PermissionGrantStore> grants,
                   std::shared_ptr<PermissionBroker> broker, std::shared_ptr<Clock> clock = systemClock(),
                   std::filesystem::path userHome = userHomeDirectory());

    // Only this session's mode: leaving alwaysApprove makes the gate ask again.
    void setMode(PermissionMode mode);
    PermissionMode currentMode() const;
    // Files project and session grants under this session's workspace; forgets the session's keys.
    // Until bound, answers are kept for the session in memory only.
    void bind(std::string sessionId, std::filesystem::path workspace);

    // Returns when the call may run; throws ToolError permissionDenied when the user rejects it or the
    // turn is stopped while it waits (its request is then withdrawn). `beforeAsking` runs on the
    // caller's thread just before the user is asked, and not at all when no question is needed.
    // `judgedFile` is the file the call will write, as its tool took it (ToolExecutor::judgeWritePlace):
    // a grant's reach is judged on that file, not on the named path's links followed again, and a
    // question names it where it is not the named path (writtenPlaceNote).
    void authorize(const std::string& sessionId, const ToolDefinition& tool, const std::string& argumentsJSON,
                   const std::string& summary, std::stop_token stop = {},
                   const std::function<void()>& beforeAsking = {},
                   const std::optional<std::filesystem::path>& judgedFile = std::nullopt);

    // Whether a call's result that holds a secret of `kind` (secretIn: "a private key"…) may go to the
    // model: asked every time, in every mode and whatever was granted, naming the file or command and the
    // kind; false when the user rejects it or the turn is stopped while it waits. `beforeAsking` as for
    // authorize.
    bool mayShareResult(const std::string& sessionId, const ToolDefinition& tool,
                        const std::string& argumentsJSON, std::string_view kind, std::stop_token stop = {},
                        const std::function<void()>& beforeAsking = {});
    // What the model is given as the result when the user did not share it.
    static constexpr std::string_view unsharedSecretResult =
        "the result held a secret and the user did not share it";

    // The tool name trimmed, or for a shell command (terminal or monitor) the name, "::" and the trimmed
    // command.
    static std::string grantKey(std::string_view toolName, std::string_view argumentsJSON);

  private:
    // Whether reads outside the workspace are asked about by place (OutsideReads): in the ask and auto
    // modes, unless the user allowed everything.
    bool asksForPlaces() const;
    // `folders` and the bound session's own folder.
    std::vector<std::filesystem::path> withOwnSessionFolder(std::vector<std::filesystem::path> folders,
                                                            const std::optional<GrantScope>& scope) const;
    // Why a question is asked, in words true for its call, and the folder it may allow: see
    // PermissionRequest.
    struct Why {
        std::string reason;
        std::optional<std::filesystem::path> offeredFolder;
    };
    // The rules that ask every time, whatever the mode or the grants, each judging the one reading of
    // the call, in this order: a private network's host, a write of what this program obeys or what runs
    // at the next login, a read of a secret, a write of git's control files, and a read-only call's read
    // where the user's environment lives in the home or, in the ask and auto modes, elsewhere outside the
    // workspace (OutsideReads). Why the first that asks does; none when none asks.
    std::optional<Why> askedEveryTime(const std::string& sessionId, const ToolDefinition& tool,
                                      const std::string& argumentsJSON, const CallReading& reading,
                                      const std::optional<GrantScope>& scope) const;
    // Whether the call could read a secret, its paths taken from `folder` (CredentialReads); the session
    // `reader`'s own working files are no records.
    bool readsCredentials(const ToolDefinition& tool, const std::string& argumentsJSON,
                          const CallReading& reading, const std::filesystem::path& folder,
                          const std::string& reader) const;
    // Whether the call could read a path `rule` holds, its paths taken from `folder`.
    bool readsWith(const PathReadRule& rule, const ToolDefinition& tool, const std::string& argumentsJSON,
                   const CallReading& reading, const std::filesystem::path& folder) const;
    // The folders the user allowed reads in (ReadFolderGrants), remembered for the session or filed.
    std::vector<std::filesystem::path> allowedFolders(const std::optional<GrantScope>& scope) const;
    // `writtenPlace`: see PermissionRequest::writtenPlace.
    PermissionDecision ask(const std::string& sessionId, const ToolDefinition& tool,
                           const std::string& argumentsJSON, const std::string& summary,
                           const std::string& writtenPlace, GrantReach reach, std::stop_token stop,
                           const Why& why = {});
    void remember(PermissionDecision decision, const std::string& key,
                  const std::optional<GrantScope>& scope);

    std::shared_ptr<PermissionGrantStore> grants_;
    std::shared_ptr<PermissionBroker> broker_;
    std::shared_ptr<Clock> clock_;
    const std::filesystem::path userHome_;

    mutable std::mutex mutex_;
    PermissionMode mode_;
    std::set<std::string> sessionKeys_;
    std::optional<GrantScope> bound_;
    // The user's "always allow all" answered here, held even when the global file could not be written;
    // the file itself is read at every call, so a flag cleared in the settings stops every gate at once.
    bool alwaysAllowAll_ = false;
    std::uint64_t seenRevocations_;
};

} // namespace kestrune

/*
 * Decides for one session whether a tool call may run, blocking the calling thread while the user
 * is asked. authorize reads the call once, then tries the rules that ask whatever was granted,
 * then the passes: read-only tools, allow-all, stored grants, harmless commands and, in auto mode,
 * web tools. What is left goes through ask to the broker, and remember files a lasting answer.
 * mutex_ guards the mode, the binding, the remembered keys and the revocation count; it is held
 * only for short steps, never while waiting for an answer. mayShareResult is a separate question
 * about a call's result.
 */
#include "Tools/Permissions/PermissionGate.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/NamedPath.hpp"
#include "Tools/Permissions/AgentControlWrites.hpp"
#include "Tools/Permissions/CallReading.hpp"
#include "Tools/Permissions/CredentialReads.hpp"
#include "Tools/Permissions/GitControlWrites.hpp"
#include "Tools/Permissions/GrantCoverage.hpp"
#include "Tools/Permissions/HomeEnvironmentReads.hpp"
#include "Tools/Permissions/OutsideReads.hpp"
#include "Tools/Permissions/ReadFolderGrants.hpp"
#include "Tools/Permissions/SafeCommand.hpp"
#include "Tools/Permissions/WrittenPlace.hpp"
#include "Tools/Shell/ShellCommandTools.hpp"
#include "Tools/WorkspacePaths.hpp"

namespace kestrune {

namespace {

// The "command" string of a shell tool call's arguments.
std::optional<std::string> terminalCommand(std::string_view argumentsJSON) {
    // Arguments that fail to parse count as having no command, so grantKey falls back to the bare
    // tool name instead of throwing.
    try {
        return JSONArgs::string(JSONArgs::parseObject(argumentsJSON), "command");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Why each rule asks, in words true for every call it asks about.
constexpr std::string_view privateHostReason = "Reaches a host on your private network";
constexpr std::string_view secretReadReason = "May read your passwords, keys or tokens";
constexpr std::string_view gitControlReason = "Changes what git runs or reads as its settings";
constexpr std::string_view environmentReadReason = "Reads your own settings in your home folder";
constexpr std::string_view outsideReadReason =
    "Reads outside the workspace, in a place not known to hold only shared software";
constexpr std::string_view unreadableCommandReason =
    "Uses $(…) or variables, so what it touches cannot be read before it runs";

// Where a shell command of the session runs: its workspace, or this process's folder until bound.
std::filesystem::path commandFolder(const std::optional<GrantScope>& scope) {
    // The error_code overload does not throw: if the current folder cannot be read, the result is
    // an empty path.
    std::error_code ignored;
    return scope ? scope->workspace : std::filesystem::current_path(ignored);
}

// The file or folder a file tool's call names, as the model wrote it.
std::optional<std::string> placeNamed(std::string_view argumentsJSON) {
    try {
        const Json arguments = JSONArgs::parseObject(argumentsJSON);
        // The first key present wins: with both "path" and "file_path" given, "file_path" is the
        // one named. When none is found or parsing throws, mayShareResult keeps its general
        // wording.
        for (const char* key : {"target_file", "file_path", "target_directory", "path"}) {
            if (auto named = JSONArgs::string(arguments, key))
                return named;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

// grants must not be null, as its revocation count is read here. That read goes through grants_,
// which is declared first and so already set, because the parameter has been moved from.
PermissionGate::PermissionGate(PermissionMode mode, std::shared_ptr<PermissionGrantStore> grants,
                               std::shared_ptr<PermissionBroker> broker, std::shared_ptr<Clock> clock,
                               std::filesystem::path userHome)
    : grants_(std::move(grants)), broker_(std::move(broker)), clock_(std::move(clock)),
      userHome_(std::move(userHome)), mode_(mode), seenRevocations_(grants_->revocations()) {}

void PermissionGate::setMode(PermissionMode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

PermissionMode PermissionGate::currentMode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

void PermissionGate::bind(std::string sessionId, std::filesystem::path workspace) {
    std::lock_guard lock(mutex_);
    bound_ = GrantScope{std::move(sessionId), std::move(workspace)};
    // Keys gathered under the earlier binding must not carry over to the new session.
    // alwaysAllowAll_ stays, as it is not tied to a workspace.
    sessionKeys_.clear();
}

std::string PermissionGate::grantKey(std::string_view toolName, std::string_view argumentsJSON) {
    std::string name = trimmed(toolName);
    // A tool named like a folder's grant is granted as a tool, never as the folder.
    if (name.starts_with(readFolderKeyPrefix))
        return "tool::" + name;
    if (!runsShellCommand(name))
        return name;
    // The whole trimmed command is part of the key, so a grant fits that exact text only: "make"
    // gives "terminal::make", which does not cover "make install".
    std::string command = trimmed(terminalCommand(argumentsJSON).value_or(""));
    return command.empty() ? name : name + "::" + command;
}

void PermissionGate::authorize(const std::string& sessionId, const ToolDefinition& tool,
                               const std::string& argumentsJSON, const std::string& summary,
                               std::stop_token stop, const std::function<void()>& beforeAsking,
                               const std::optional<std::filesystem::path>& judgedFile) {
    std::optional<GrantScope> scope;
    {
        std::lock_guard lock(mutex_);
        // The call is judged and its answer filed against this one copy, even if bind runs while
        // the user is being asked.
        scope = bound_;
    }
    const CallReading reading = readCall(tool, argumentsJSON, commandFolder(scope), userHome_);
    const std::optional<std::string> named = judgedFile ? namedPath(argumentsJSON) : std::nullopt;
    const std::string writtenPlace =
        named ? writtenPlaceNote(*named, *judgedFile, commandFolder(scope), userHome_) : std::string();
    // This comes before the tests of mode, grants and isReadOnly, so none of them can let such a
    // call by unasked.
    if (const std::optional<Why> why = askedEveryTime(sessionId, tool, argumentsJSON, reading, scope)) {
        // No answer grants more than this call, but for the folder a read may allow.
        GrantReach reach{"", false, scope ? std::optional(scope->workspace) : std::nullopt, true};
        if (beforeAsking)
            beforeAsking();
        const std::string shown =
            reading.privateHost ? "Reach " + *reading.privateHost + " on a private network" : summary;
        // The last field of the reach, thisCallOnly, makes the broker leave this request out when
        // another is answered, and cover no other request with this answer.
        const PermissionDecision decision =
            ask(sessionId, tool, argumentsJSON, shown, writtenPlace, std::move(reach), stop, *why);
        if (decision == PermissionDecision::reject)
            throw ToolError::permissionDenied();
        // alwaysAllowCommand here means the offered folder, so the folder's key is stored and not
        // the call's. Any other answer but reject lets this one call run and leaves nothing
        // behind, allow-all included.
        if (why->offeredFolder && decision == PermissionDecision::alwaysAllowCommand)
            remember(decision, readFolderKey(*why->offeredFolder), scope);
        return;
    }
    // Read-only tools pass only after the rules above, which also judge reads of secrets and of
    // places outside the workspace.
    if (tool.isReadOnly)
        return;
    std::string key = grantKey(tool.name, argumentsJSON);
    PermissionMode mode;
    {
        std::lock_guard lock(mutex_);
        // A grant the user withdrew in the settings no longer holds in memory either.
        if (const std::uint64_t revocations = grants_->revocations(); revocations != seenRevocations_) {
            // Clearing has to come before the allow-all test below, or a withdrawn grant would let
            // one more call through. The count is noted so that keys remembered after this stay
            // until the next revocation.
            seenRevocations_ = revocations;
            sessionKeys_.clear();
            alwaysAllowAll_ = false;
        }
        if (alwaysAllowAll_ || mode_ == PermissionMode::alwaysApprove)
            return;
        mode = mode_;
    }
    // The key is copied, not moved, because remember needs it after the reach has been handed to
    // the broker.
    GrantReach reach{key,
                     grantCoversCall(tool, argumentsJSON, scope, grants_->paths(), userHome_, judgedFile),
                     scope ? std::optional(scope->workspace) : std::nullopt};
    // A call no key may cover, such as an edit outside the workspace, skips the key lookups; at
    // this step only the global allow-all lets it pass.
    if (reach.coveredByGrant) {
        {
            std::lock_guard lock(mutex_);
            if (sessionKeys_.contains(key))
                return;
        }
        if (grants_->isGranted(key, scope)) {
            std::lock_guard lock(mutex_);
            // A grant found in the store is kept in memory, so the next call with this key passes
            // without asking the store again, until a revocation empties the set.
            sessionKeys_.insert(key);
            return;
        }
    } else if (grants_->loadGlobalAlwaysAllowAll()) {
        return;
    }
    // Harmless read-only commands need no grant in any mode. Those that reach secrets or places
    // asked about have already been stopped by askedEveryTime.
    if (reading.command && isSafeReadOnlyCommandIn(*reading.command, commandFolder(scope)))
        return;
    // A fetch from a private network's host does not get this far, since askedEveryTime has
    // already put its question.
    if (mode == PermissionMode::auto_ &&
        (tool.kind == ToolKind::webSearch || tool.kind == ToolKind::webFetch))
        return;

    if (beforeAsking)
        beforeAsking();
    const Why why{reading.commandKnown ? std::string() : std::string(unreadableCommandReason)};
    PermissionDecision decision =
        ask(sessionId, tool, argumentsJSON, summary, writtenPlace, std::move(reach), stop, why);
    if (decision == PermissionDecision::reject)
        throw ToolError::permissionDenied();
    // allowOnce stores nothing, so the same call is asked about again next time.
    remember(decision, key, scope);
}

std::optional<PermissionGate::Why>
PermissionGate::askedEveryTime(const std::string& sessionId, const ToolDefinition& tool,
                               const std::string& argumentsJSON, const CallReading& reading,
                               const std::optional<GrantScope>& scope) const {
    const std::filesystem::path folder = commandFolder(scope);
    const std::string command = reading.command.value_or("");
    // The session whose own files its calls may use: the bound one, else the caller's.
    const std::string& reader = scope ? scope->sessionId : sessionId;
    // The first rule that matches gives the reason the user reads, so moving a rule changes what
    // is said when a call falls under several.
    if (reading.privateHost)
        return Why{std::string(privateHostReason)};
    // A command that only reads writes no settings, whatever it names.
    if (!reading.onlyReads) {
        if (auto write = callMayWriteAgentControl(tool, command, argumentsJSON, folder, grants_->paths(),
                                                  userHome_, reader))
            return Why{std::string(controlWriteReason(*write))};
    }
    // Unlike the two rules on writes, this one is not skipped for calls that only read, since
    // reading is what exposes a secret.
    if (readsCredentials(tool, argumentsJSON, reading, folder, reader))
        return Why{std::string(secretReadReason)};
    if (!reading.onlyReads && callMayWriteGitControl(tool, command, argumentsJSON, folder, userHome_))
        return Why{std::string(gitControlReason)};
    // Wider than reading.onlyReads: read-only tools and commands judged harmless count too. Calls
    // that may change something leave here and are left to the mode and the grants.
    const bool onlyReads =
        tool.isReadOnly || reading.onlyReads || (reading.command && isSafeReadOnlyCommandIn(command, folder));
    if (!onlyReads)
        return std::nullopt;
    const std::vector<std::filesystem::path> allowed = allowedFolders(scope);
    const HomeEnvironmentReads environment(userHome_, scope ? std::optional(scope->workspace) : std::nullopt,
                                           allowed);
    // Until bound, the folder commands run in stands for the workspace, as for the secrets' rule.
    const OutsideReads outside(userHome_, folder, withOwnSessionFolder(allowed, scope));
    std::string_view reason;
    std::function<bool(const std::filesystem::path&)> mayBeAllowed;
    // Tried before the rule on places because it holds in every mode, while the other is skipped
    // in alwaysApprove and after allow-all. A path under both gets this more exact reason.
    if (readsWith(environment, tool, argumentsJSON, reading, folder)) {
        reason = environmentReadReason;
        mayBeAllowed = [&](const auto& candidate) { return environment.mayBeAllowed(candidate); };
    } else if (asksForPlaces() && readsWith(outside, tool, argumentsJSON, reading, folder)) {
        reason = outsideReadReason;
        mayBeAllowed = [&](const auto& candidate) { return outside.mayBeAllowed(candidate); };
    } else {
        return std::nullopt;
    }
    // Its one lasting answer allows the folder a file tool reads in, or the whole package it belongs to.
    std::optional<std::filesystem::path> offered;
    if (reading.folderRead) {
        // The package comes first, being the wider choice: if dependencyRoot gives /opt/pkg for a
        // read in /opt/pkg/src, then /opt/pkg is offered, and /opt/pkg/src only when the rule will
        // not allow the package. If neither may be allowed, no folder is offered and the answer
        // holds for this call alone.
        for (const auto& candidate : {dependencyRoot(*reading.folderRead, userHome_), reading.folderRead}) {
            if (candidate && mayBeAllowed(*candidate)) {
                offered = candidate;
                break;
            }
        }
    }
    return Why{std::string(reason), offered};
}

bool PermissionGate::mayShareResult(const std::string& sessionId, const ToolDefinition& tool,
                                    const std::string& argumentsJSON, std::string_view kind,
                                    std::stop_token stop, const std::function<void()>& beforeAsking) {
    std::optional<GrantScope> scope;
    {
        std::lock_guard lock(mutex_);
        scope = bound_;
    }
    std::string shown = "Share this call's result with the model?";
    if (runsShellCommand(tool.name))
        shown = "Share this command's output with the model?";
    else if (const std::optional<std::string> place = placeNamed(argumentsJSON))
        shown = "Share what " + *place + " holds with the model?";
    if (beforeAsking)
        beforeAsking();
    GrantReach reach{"", false, scope ? std::optional(scope->workspace) : std::nullopt, true};
    // Any answer but reject shares this one result. Nothing is passed to remember, so even a
    // lasting answer does not spare the next question.
    return ask(sessionId, tool, argumentsJSON, shown, "", std::move(reach), stop,
               {"The result holds " + std::string(kind)}) != PermissionDecision::reject;
}

bool PermissionGate::readsCredentials(const ToolDefinition& tool, const std::string& argumentsJSON,
                                      const CallReading& reading, const std::filesystem::path& folder,
                                      const std::string& reader) const {
    return readsWith(CredentialPaths(userHome_, grants_->paths(), folder, reader), tool, argumentsJSON,
                     reading, folder);
}

bool PermissionGate::readsWith(const PathReadRule& rule, const ToolDefinition& tool,
                               const std::string& argumentsJSON, const CallReading& reading,
                               const std::filesystem::path& folder) const {
    // File tools are judged by the paths in their arguments, shell tools by the command text. A
    // shell call whose reading holds no command never matches a rule here.
    if (!runsShellCommand(tool.name))
        return argumentsMayReadCredentials(rule, tool, argumentsJSON, folder, userHome_);
    return reading.command && commandMayReadCredentials(rule, *reading.command, folder, userHome_);
}

bool PermissionGate::asksForPlaces() const {
    {
        std::lock_guard lock(mutex_);
        if (mode_ == PermissionMode::alwaysApprove || alwaysAllowAll_)
            return false;
    }
    // Read after the lock is released, so that other calls on the gate do not wait on the file.
    return !grants_->loadGlobalAlwaysAllowAll();
}

std::vector<std::filesystem::path>
PermissionGate::withOwnSessionFolder(std::vector<std::filesystem::path> folders,
                                     const std::optional<GrantScope>& scope) const {
    // Its records in there are secrets' places still (CredentialPaths); its working files are its own.
    if (scope && ZoriPaths::isValidSessionId(scope->sessionId))
        folders.push_back(grants_->paths().sessionDirectory(scope->workspace.string(), scope->sessionId));
    return folders;
}

std::vector<std::filesystem::path>
PermissionGate::allowedFolders(const std::optional<GrantScope>& scope) const {
    // Filed folders are joined with those remembered in memory, which are the only record while
    // the gate is unbound. A folder held in both places appears twice.
    std::vector<std::filesystem::path> folders = allowedReadFolders(*grants_, scope);
    std::lock_guard lock(mutex_);
    for (std::filesystem::path& folder : readFoldersIn(sessionKeys_))
        folders.push_back(std::move(folder));
    return folders;
}

// Blocks until an answer or a stop. The question is put up by a task on the main executor, so
// blocking the thread that runs it would keep the question from ever showing.
PermissionDecision PermissionGate::ask(const std::string& sessionId, const ToolDefinition& tool,
                                       const std::string& argumentsJSON, const std::string& summary,
                                       const std::string& writtenPlace, GrantReach reach,
                                       std::stop_token stop, const Why& why) {
    PermissionRequest request;
    request.id = makeUuid();
    request.sessionId = sessionId;
    request.toolName = tool.name;
    request.summary = summary;
    request.detail = argumentsJSON;
    request.isReadOnly = tool.isReadOnly;
    request.offersLastingAnswers = !reach.thisCallOnly;
    request.writtenPlace = writtenPlace;
    request.reason = why.reason;
    request.offeredFolder = why.offeredFolder ? why.offeredFolder->string() : std::string();
    request.workspaceMissing = reach.workspace && folderIsGone(*reach.workspace);
    request.createdAt = clock_->now();
    // The reach is given away here, so the fields taken from it must be set before. The request is
    // copied, because its id is still needed to withdraw it.
    auto waiter = broker_->submit(request, std::move(reach));
    if (auto decision = waiter->wait(stop))
        return *decision;
    // The turn was cancelled: refused, unless the user's answer got there first.
    waiter->resume(PermissionDecision::reject);
    broker_->withdraw(request.id);
    // The first answer stands: if the user allowed the call just before the stop, the refusal
    // above changes nothing and the allowance is returned. The waiter is resolved by now, so this
    // does not block.
    return *waiter->wait();
}

void PermissionGate::remember(PermissionDecision decision, const std::string& key,
                              const std::optional<GrantScope>& scope) {
    // The key goes into memory first, so it holds for this session whatever becomes of the files.
    // Without a scope there is no session or project to file it under, and memory is all there is.
    if (decision == PermissionDecision::alwaysAllowCommand) {
        {
            std::lock_guard lock(mutex_);
            sessionKeys_.insert(key);
        }
        if (scope) {
            grants_->addSessionKey(*scope, key);
            grants_->addProjectKey(scope->workspace, key);
        }
    } else if (decision == PermissionDecision::alwaysAllowAll) {
        {
            std::lock_guard lock(mutex_);
            alwaysAllowAll_ = true;
        }
        // Written even when the gate is unbound, since this flag belongs to no workspace.
        grants_->setGlobalAlwaysAllowAll(true);
    }
}

} // namespace kestrune

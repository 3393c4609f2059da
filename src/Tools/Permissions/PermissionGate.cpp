#include "Tools/Permissions/PermissionGate.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/NamedPath.hpp"
#include "Tools/Permissions/AgentControlWrites.hpp"
#include "Tools/Permissions/CredentialReads.hpp"
#include "Tools/Permissions/GitControlWrites.hpp"
#include "Tools/Permissions/GrantCoverage.hpp"
#include "Tools/Permissions/HomeEnvironmentReads.hpp"
#include "Tools/Permissions/OutsideReads.hpp"
#include "Tools/Permissions/ReadFolderGrants.hpp"
#include "Tools/Permissions/SafeCommand.hpp"
#include "Tools/Permissions/WrittenPlace.hpp"
#include "Tools/Shell/ShellCommandTools.hpp"
#include "Tools/Web/WebFetchTool.hpp"
#include "Tools/WorkspacePaths.hpp"

namespace kestrune {

namespace {

// The "command" string of a shell tool call's arguments.
std::optional<std::string> terminalCommand(std::string_view argumentsJSON) {
    try {
        return JSONArgs::string(JSONArgs::parseObject(argumentsJSON), "command");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Why a read where the user's environment lives is asked about.
constexpr std::string_view environmentReadReason = "Reads your own settings in your home folder";
// Why a read elsewhere outside the workspace is.
constexpr std::string_view outsideReadReason =
    "Reads outside the workspace, in a place not known to hold only shared software";

// Where a shell command of the session runs: its workspace, or this process's folder until bound.
std::filesystem::path commandFolder(const std::optional<GrantScope>& scope) {
    std::error_code ignored;
    return scope ? scope->workspace : std::filesystem::current_path(ignored);
}

// The file or folder a file tool's call names, as the model wrote it, and whether it names a file.
struct PlaceRead {
    std::string path;
    bool isFile;
};

std::optional<PlaceRead> placeRead(std::string_view argumentsJSON) {
    try {
        const Json arguments = JSONArgs::parseObject(argumentsJSON);
        for (const char* key : {"target_file", "file_path", "target_directory", "path"}) {
            if (auto named = JSONArgs::string(arguments, key))
                return PlaceRead{*named, std::string_view(key).ends_with("file") ||
                                             std::string_view(key).starts_with("file")};
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The folder a file tool's read names: a file's own folder, or the folder listed or searched.
std::optional<std::filesystem::path> folderRead(std::string_view argumentsJSON,
                                                const std::filesystem::path& folder,
                                                const std::filesystem::path& userHome) {
    const std::optional<PlaceRead> place = placeRead(argumentsJSON);
    if (!place)
        return std::nullopt;
    try {
        const std::filesystem::path named = resolvePath(place->path, folder, userHome).lexically_normal();
        return place->isFile ? named.parent_path() : named;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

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
    sessionKeys_.clear();
}

std::string PermissionGate::grantKey(std::string_view toolName, std::string_view argumentsJSON) {
    std::string name = trimmed(toolName);
    // A tool named like a folder's grant is granted as a tool, never as the folder.
    if (name.starts_with(readFolderKeyPrefix))
        return "tool::" + name;
    if (!runsShellCommand(name))
        return name;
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
        scope = bound_;
    }
    const std::optional<std::string> command =
        runsShellCommand(tool.name) ? terminalCommand(argumentsJSON) : std::nullopt;
    const std::optional<std::string> privateHost =
        tool.kind == ToolKind::webFetch ? WebFetchTool::privateNetworkHost(argumentsJSON) : std::nullopt;
    // The session whose own files its calls may use: the bound one, else the caller's.
    const std::string& reader = scope ? scope->sessionId : sessionId;
    const std::optional<std::string> named = judgedFile ? namedPath(argumentsJSON) : std::nullopt;
    const std::string writtenPlace =
        named ? writtenPlaceNote(*named, *judgedFile, commandFolder(scope), userHome_) : std::string();
    const std::optional<ControlWrite> controlWrite = callMayWriteAgentControl(
        tool, command.value_or(""), argumentsJSON, commandFolder(scope), grants_->paths(), userHome_, reader);
    if (privateHost || controlWrite || readsCredentials(tool, argumentsJSON, commandFolder(scope), reader) ||
        callMayWriteGitControl(tool, command.value_or(""), argumentsJSON, commandFolder(scope), userHome_)) {
        // Asked every time, whatever the mode or the grants; no answer grants more than this call.
        GrantReach reach{"", false, scope ? std::optional(scope->workspace) : std::nullopt, true};
        if (beforeAsking)
            beforeAsking();
        const std::string shown = privateHost ? "Reach " + *privateHost + " on a private network" : summary;
        const std::string reason = controlWrite ? std::string(controlWriteReason(*controlWrite)) : "";
        if (ask(sessionId, tool, argumentsJSON, shown, writtenPlace, std::move(reach), stop, {reason}) ==
            PermissionDecision::reject)
            throw ToolError::permissionDenied();
        return;
    }
    const std::optional<std::filesystem::path> workspace =
        scope ? std::optional(scope->workspace) : std::nullopt;
    const std::vector<std::filesystem::path> allowed = allowedFolders(scope);
    const HomeEnvironmentReads environment(userHome_, workspace, allowed);
    // Until bound, the folder commands run in stands for the workspace, as for the secrets' rule.
    const OutsideReads outside(userHome_, commandFolder(scope), withOwnSessionFolder(allowed, scope));
    const bool readsOnly =
        tool.isReadOnly || (command && isSafeReadOnlyCommandIn(*command, commandFolder(scope)));
    std::optional<std::string_view> readReason;
    bool folderMayBeAllowed = false;
    std::optional<std::filesystem::path> folder =
        command ? std::nullopt : folderRead(argumentsJSON, commandFolder(scope), userHome_);
    if (readsOnly && readsWith(environment, tool, argumentsJSON, commandFolder(scope))) {
        readReason = environmentReadReason;
        folderMayBeAllowed = folder && environment.mayBeAllowed(*folder);
    } else if (readsOnly && asksForPlaces() &&
               readsWith(outside, tool, argumentsJSON, commandFolder(scope))) {
        readReason = outsideReadReason;
        folderMayBeAllowed = folder && outside.mayBeAllowed(*folder);
    }
    if (readReason) {
        // Asked every time too; its one lasting answer allows the folder a file tool reads.
        if (!folderMayBeAllowed)
            folder.reset();
        if (beforeAsking)
            beforeAsking();
        GrantReach reach{"", false, workspace, true};
        const PermissionDecision decision = ask(sessionId, tool, argumentsJSON, summary, writtenPlace,
                                                std::move(reach), stop, {std::string(*readReason), folder});
        if (decision == PermissionDecision::reject)
            throw ToolError::permissionDenied();
        if (folder && decision == PermissionDecision::alwaysAllowCommand)
            remember(decision, readFolderKey(*folder), scope);
        return;
    }
    if (tool.isReadOnly)
        return;
    std::string key = grantKey(tool.name, argumentsJSON);
    PermissionMode mode;
    {
        std::lock_guard lock(mutex_);
        // A grant the user withdrew in the settings no longer holds in memory either.
        if (const std::uint64_t revocations = grants_->revocations(); revocations != seenRevocations_) {
            seenRevocations_ = revocations;
            sessionKeys_.clear();
            alwaysAllowAll_ = false;
        }
        if (alwaysAllowAll_ || mode_ == PermissionMode::alwaysApprove)
            return;
        mode = mode_;
    }
    GrantReach reach{key,
                     grantCoversCall(tool, argumentsJSON, scope, grants_->paths(), userHome_, judgedFile),
                     scope ? std::optional(scope->workspace) : std::nullopt};
    if (reach.coveredByGrant) {
        {
            std::lock_guard lock(mutex_);
            if (sessionKeys_.contains(key))
                return;
        }
        if (grants_->isGranted(key, scope)) {
            std::lock_guard lock(mutex_);
            sessionKeys_.insert(key);
            return;
        }
    } else if (grants_->loadGlobalAlwaysAllowAll()) {
        return;
    }
    if (command && isSafeReadOnlyCommandIn(*command, commandFolder(scope)))
        return;
    if (mode == PermissionMode::auto_ &&
        (tool.kind == ToolKind::webSearch || tool.kind == ToolKind::webFetch))
        return;

    if (beforeAsking)
        beforeAsking();
    PermissionDecision decision =
        ask(sessionId, tool, argumentsJSON, summary, writtenPlace, std::move(reach), stop);
    if (decision == PermissionDecision::reject)
        throw ToolError::permissionDenied();
    remember(decision, key, scope);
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
    else if (const std::optional<PlaceRead> place = placeRead(argumentsJSON))
        shown = "Share what " + place->path + " holds with the model?";
    if (beforeAsking)
        beforeAsking();
    GrantReach reach{"", false, scope ? std::optional(scope->workspace) : std::nullopt, true};
    return ask(sessionId, tool, argumentsJSON, shown, "", std::move(reach), stop,
               {"The result holds " + std::string(kind)}) != PermissionDecision::reject;
}

bool PermissionGate::readsCredentials(const ToolDefinition& tool, const std::string& argumentsJSON,
                                      const std::filesystem::path& folder, const std::string& reader) const {
    return readsWith(CredentialPaths(userHome_, grants_->paths(), folder, reader), tool, argumentsJSON,
                     folder);
}

bool PermissionGate::readsWith(const PathReadRule& rule, const ToolDefinition& tool,
                               const std::string& argumentsJSON, const std::filesystem::path& folder) const {
    if (!runsShellCommand(tool.name))
        return argumentsMayReadCredentials(rule, tool, argumentsJSON, folder, userHome_);
    auto command = terminalCommand(argumentsJSON);
    return command && commandMayReadCredentials(rule, *command, folder, userHome_);
}

bool PermissionGate::asksForPlaces() const {
    {
        std::lock_guard lock(mutex_);
        if (mode_ == PermissionMode::alwaysApprove || alwaysAllowAll_)
            return false;
    }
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
    std::vector<std::filesystem::path> folders = allowedReadFolders(*grants_, scope);
    std::lock_guard lock(mutex_);
    for (std::filesystem::path& folder : readFoldersIn(sessionKeys_))
        folders.push_back(std::move(folder));
    return folders;
}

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
    auto waiter = broker_->submit(request, std::move(reach));
    if (auto decision = waiter->wait(stop))
        return *decision;
    // The turn was cancelled: refused, unless the user's answer got there first.
    waiter->resume(PermissionDecision::reject);
    broker_->withdraw(request.id);
    return *waiter->wait();
}

void PermissionGate::remember(PermissionDecision decision, const std::string& key,
                              const std::optional<GrantScope>& scope) {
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
        grants_->setGlobalAlwaysAllowAll(true);
    }
}

} // namespace kestrune

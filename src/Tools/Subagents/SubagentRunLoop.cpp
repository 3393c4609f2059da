#include "Tools/Subagents/SubagentRunLoop.hpp"

#include "Inference/SamplerError.hpp"
#include "Support/Uuid.hpp"
#include "Tools/Permissions/CredentialPaths.hpp"
#include "Tools/Permissions/CredentialReads.hpp"
#include "Tools/Permissions/HomeEnvironmentReads.hpp"
#include "Tools/Permissions/PermissionGate.hpp"
#include "Tools/Permissions/ReadFolderGrants.hpp"
#include "Tools/Permissions/SecretContent.hpp"
#include "Tools/Subagents/SubagentRecord.hpp"

#include <algorithm>
#include <map>

namespace kestrune {

namespace {

// A subagent has no one to ask, so a read that could reach a secret is refused.
constexpr std::string_view credentialRefusal =
    "Permission denied: this may read credentials, which a subagent cannot ask the user to allow.";
// Nor may it read where the user's environment lives in the home, outside the folders allowed.
constexpr std::string_view environmentRefusal =
    "Permission denied: this reads the user's own settings in their home folder, outside the workspace "
    "and the folders the user allowed; a subagent cannot ask the user to allow it.";

// One reply as its stream events build it.
class Reply {
  public:
    // The progress line the event calls for, if any.
    std::optional<std::string> fold(const SampleEvent& event) {
        if (const auto* delta = event.as<SampleEvent::TextDelta>()) {
            text += delta->text;
            return "Responding…";
        }
        if (const auto* delta = event.as<SampleEvent::ThinkingDelta>()) {
            thinking += delta->text;
            if (thinkingField.empty())
                thinkingField = delta->field;
            return "Thinking…";
        }
        if (const auto* start = event.as<SampleEvent::ToolCallStart>()) {
            names_[start->id] = start->name;
            argumentsFor(start->id).clear();
            return "Calling " + start->name + "…";
        }
        if (const auto* delta = event.as<SampleEvent::ToolCallArgsDelta>()) {
            argumentsFor(delta->id) += delta->jsonDelta;
        } else if (const auto* finish = event.as<SampleEvent::ToolCallFinish>()) {
            if (!isListed(finish->call.id))
                calls_.push_back(finish->call);
            argumentsFor(finish->call.id) = finish->call.argumentsJSON;
        }
        return std::nullopt;
    }

    // The finished calls in the order they finished, then the calls started but never finished, in the
    // order their arguments began.
    std::vector<ToolCallSpec> calls() const {
        std::vector<ToolCallSpec> all = calls_;
        for (const auto& [id, arguments] : arguments_) {
            if (isListed(id))
                continue;
            const auto name = names_.find(id);
            const std::string toolName = name == names_.end() ? "tool" : name->second;
            if (!toolName.empty())
                all.push_back({id, toolName, arguments});
        }
        return all;
    }

    std::string text;
    std::string thinking;
    // The member of the server's reply the thinking came in.
    std::string thinkingField;

  private:
    bool isListed(const std::string& id) const {
        return std::ranges::any_of(calls_, [&](const ToolCallSpec& call) { return call.id == id; });
    }
    std::string& argumentsFor(const std::string& id) {
        auto found = std::ranges::find(arguments_, id, &std::pair<std::string, std::string>::first);
        if (found != arguments_.end())
            return found->second;
        return arguments_.emplace_back(id, std::string()).second;
    }

    std::map<std::string, std::string> names_;
    std::vector<std::pair<std::string, std::string>> arguments_;
    std::vector<ToolCallSpec> calls_;
};

SubagentOutcome cancelled(std::string partialReport) {
    return {partialReport.empty() ? "(cancelled)" : std::move(partialReport), "cancelled", "Cancelled"};
}

std::string reportOf(const std::string& reply) {
    return reply.empty() ? "(no output)" : reply;
}

} // namespace

SubagentRunLoop::SubagentRunLoop(const SubagentServices& services,
                                 std::function<void(const std::string&)> activity)
    : services_(services), activity_(std::move(activity)) {}

std::string SubagentRunLoop::rolePrompt(const std::string& type) {
    if (type == SubagentRecord::exploreType)
        return "You are an explore subagent. Search and read the codebase. Do not edit files. Report "
               "findings with "
               "file paths and concise evidence.";
    if (type == "plan")
        return "You are a plan subagent. Explore and produce a structured implementation plan. Do not edit "
               "files. "
               "Use numbered steps and call out risks.";
    return "You are a general-purpose subagent. Complete the assigned task thoroughly and report a concise "
           "summary "
           "of what you did and what remains.";
}

SubagentOutcome SubagentRunLoop::run(const SubagentAssignment& assignment, std::stop_token stop) const {
    const ZoriConfig config = services_.config->config();
    const auto message = [this](MessageRole role, std::string content) {
        ConversationMessage made;
        made.id = makeUuid();
        made.role = role;
        made.content = std::move(content);
        made.createdAt = services_.clock->now();
        return made;
    };
    std::vector<ConversationMessage> conversation{
        message(MessageRole::system, rolePrompt(assignment.type)),
        message(MessageRole::user,
                "Workspace: " + assignment.workspace.string() + "\n\n" + assignment.prompt)};
    std::vector<ToolDefinition> definitions;
    for (const auto& tool : services_.tools)
        definitions.push_back(tool->definition());
    ToolContext context;
    context.sessionId = assignment.id;
    context.cwd = assignment.workspace;
    context.permissionMode = PermissionMode::alwaysApprove;
    context.sandbox = SandboxProfile::off;

    const CredentialPaths secrets(services_.userHome, services_.records, context.cwd);
    const HomeEnvironmentReads environment(
        services_.userHome, context.cwd,
        allowedReadFolders(PermissionGrantStore(services_.records), GrantScope{"", assignment.workspace}));

    if (stop.stop_requested())
        return cancelled("");
    activity_("Thinking…");
    for (int round = 0;; ++round) {
        SampleRequest request;
        request.model = config.defaultModel;
        request.messages = conversation;
        request.tools = definitions;
        request.temperature = config.temperature;
        request.topP = config.topP;
        request.maxTokens =
            static_cast<int>(std::min<std::int64_t>(config.maxCompletionTokens, maxCompletionTokens));
        request.sessionId = assignment.id;
        request.conversationId = assignment.id;
        request.baseURL = config.baseURL;
        request.backend = ApiBackend::chatCompletions;

        Reply reply;
        try {
            SampleStream stream = services_.router->stream(std::move(request), services_.providers->load());
            while (auto event = stream.next(stop)) {
                if (auto line = reply.fold(*event))
                    activity_(*line);
            }
        } catch (const SamplingCancelled&) {
            return cancelled(reply.text);
        } catch (const std::exception& error) {
            const std::string description = error.what();
            return {"Subagent failed: " + description, "failed", "Failed — " + description};
        }
        if (stop.stop_requested())
            return cancelled(reply.text);

        ConversationMessage answer = message(MessageRole::assistant, reply.text);
        answer.toolCalls = reply.calls();
        if (!reply.thinking.empty()) {
            answer.thinking = reply.thinking;
            if (!reply.thinkingField.empty())
                answer.thinkingField = reply.thinkingField;
        }
        conversation.push_back(answer);
        if (answer.toolCalls.empty())
            return {reportOf(reply.text)};

        activity_("Running tools…");
        for (const auto& call : answer.toolCalls) {
            const auto tool = std::ranges::find_if(services_.tools, [&](const auto& candidate) {
                return candidate->definition().name == call.name;
            });
            std::string content;
            if (tool == services_.tools.end()) {
                content = "Unknown tool: " + call.name;
            } else if (argumentsMayReadCredentials(secrets, (*tool)->definition(), call.argumentsJSON,
                                                   context.cwd, services_.userHome)) {
                content = std::string(credentialRefusal);
            } else if (argumentsMayReadCredentials(environment, (*tool)->definition(), call.argumentsJSON,
                                                   context.cwd, services_.userHome)) {
                content = std::string(environmentRefusal);
            } else {
                try {
                    content = services_.cutToolOutput((*tool)->run(call.argumentsJSON, context, stop).output);
                    // No one can be asked to share a secret it read.
                    if (secretIn(content))
                        content = std::string(PermissionGate::unsharedSecretResult);
                } catch (const std::exception& error) {
                    content = std::string("Tool error: ") + error.what();
                }
            }
            ConversationMessage result = message(MessageRole::tool, std::move(content));
            result.toolCallId = call.id;
            conversation.push_back(std::move(result));
        }
        if (round == maxRequests - 1)
            return {reportOf(reply.text)};
        if (stop.stop_requested())
            return cancelled("");
        activity_("Continuing…");
    }
}

} // namespace kestrune

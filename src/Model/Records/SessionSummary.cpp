/*
 * Converts session summaries to and from JSON and sets the starting values of a new session.
 * Reading goes through the strict field readers, so one badly typed member fails the whole
 * summary, while absent members get defaults. Members outside the known set are not kept, so
 * reading and writing back drops them.
 */
#include "Model/Records/SessionSummary.hpp"

#include "Model/Records/DecodeError.hpp"
#include "Model/Records/JsonFields.hpp"

namespace kestrune {

SessionInfo SessionInfo::fromJson(const Json& json) {
    requireObject(json, "the session info");
    // Braces evaluate left to right, so when both keys are missing the error names "id".
    return {requiredString(json, "id"), requiredString(json, "cwd")};
}

Json toJson(const SessionInfo& info) {
    return {{"id", info.id}, {"cwd", info.cwd}};
}

SessionSummary::SessionSummary(SessionInfo info, std::string currentModelId, Date createdAt, Date updatedAt)
    : info(std::move(info)), createdAt(createdAt), updatedAt(updatedAt), lastActiveAt(updatedAt),
      currentModelId(std::move(currentModelId)), agentName("zori-build-plan"), sandboxProfile("off"),
      reasoningEffort("high") {}

SessionSummary SessionSummary::fromJson(const Json& json,
                                        const std::function<std::string()>& defaultModelId) {
    requireObject(json, "a session summary");
    SessionSummary summary;
    summary.info = SessionInfo::fromJson(requiredMember(json, "info"));
    summary.sessionSummary = optionalString(json, "session_summary");
    summary.generatedTitle = optionalString(json, "generated_title");
    auto createdAt = optionalDate(json, "created_at");
    // The clock is read only when the date is absent.
    summary.createdAt = createdAt ? *createdAt : currentDate();
    // Needs createdAt settled first: a summary with neither date gets the same moment for both.
    summary.updatedAt = optionalDate(json, "updated_at").value_or(summary.createdAt);
    summary.lastActiveAt = optionalDate(json, "last_active_at");
    summary.numMessages = optionalInt(json, "num_messages").value_or(0);
    summary.numChatMessages = optionalInt(json, "num_chat_messages").value_or(0);
    auto modelId = optionalString(json, "current_model_id");
    // The callback must be callable whenever the key can be absent. A present empty string is kept
    // and does not trigger it.
    summary.currentModelId = modelId ? *std::move(modelId) : defaultModelId();
    summary.agentName = optionalString(json, "agent_name");
    // Kept as plain text without a check against the enumeration, so an unknown word survives
    // reading and writing.
    summary.sandboxProfile = optionalString(json, "sandbox_profile");
    summary.reasoningEffort = optionalString(json, "reasoning_effort");
    summary.parentSessionId = optionalString(json, "parent_session_id");
    summary.pinned = optionalBool(json, "pinned").value_or(false);
    summary.archived = optionalBool(json, "archived").value_or(false);
    summary.chatFormatVersion = optionalInt(json, "chat_format_version").value_or(1);
    return summary;
}

Json toJson(const SessionSummary& summary) {
    Json json = {
        {"info", toJson(summary.info)},
        {"created_at", dateToJson(summary.createdAt)},
        {"updated_at", dateToJson(summary.updatedAt)},
        {"num_messages", summary.numMessages},
        {"num_chat_messages", summary.numChatMessages},
        {"current_model_id", summary.currentModelId},
        {"pinned", summary.pinned},
        {"archived", summary.archived},
        {"chat_format_version", summary.chatFormatVersion},
    };
    putIfPresent(json, "session_summary", summary.sessionSummary);
    putIfPresent(json, "generated_title", summary.generatedTitle);
    // Handled apart from putIfPresent because the date must pass through dateToJson to become
    // text.
    if (summary.lastActiveAt)
        json["last_active_at"] = dateToJson(*summary.lastActiveAt);
    putIfPresent(json, "agent_name", summary.agentName);
    putIfPresent(json, "sandbox_profile", summary.sandboxProfile);
    putIfPresent(json, "reasoning_effort", summary.reasoningEffort);
    putIfPresent(json, "parent_session_id", summary.parentSessionId);
    return json;
}

} // namespace kestrune

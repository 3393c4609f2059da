#pragma once

#include "Support/Dates.hpp"
#include "Support/Json.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

struct SessionInfo {
    // A lower-case UUID string.
    std::string id{};
    // The absolute path of the session's workspace folder.
    std::string cwd{};

    // {"id": …, "cwd": …}; both required. Throws DecodeError.
    static SessionInfo fromJson(const Json& json);
    bool operator==(const SessionInfo&) const = default;
};

Json toJson(const SessionInfo& info);

// What `summary.json` in a session's folder holds; the session list is built from it.
struct SessionSummary {
    SessionInfo info{};
    // The session's description; second choice for the title.
    std::optional<std::string> sessionSummary{};
    // The session's title; first choice.
    std::optional<std::string> generatedTitle{};
    Date createdAt{};
    Date updatedAt{};
    std::optional<Date> lastActiveAt{};
    std::int64_t numMessages = 0;
    std::int64_t numChatMessages = 0;
    std::string currentModelId{};
    std::optional<std::string> agentName{};
    // Raw values of SandboxProfile and ReasoningEffort.
    std::optional<std::string> sandboxProfile{};
    std::optional<std::string> reasoningEffort{};
    // The session this one was forked from.
    std::optional<std::string> parentSessionId{};
    bool pinned = false;
    bool archived = false;
    std::int64_t chatFormatVersion = 1;

    SessionSummary() = default;
    // A new session: no titles, last active at `updatedAt`, agent "zori-build-plan", sandbox
    // "off", effort "high", chat format version 1.
    SessionSummary(SessionInfo info, std::string currentModelId, Date createdAt, Date updatedAt);

    // The title shown for the session: the generated title, else the description, cleaned up;
    // "Untitled session" when neither has text.
    std::string displayTitle() const;
    // The display title shortened for lists and notifications.
    std::string shortTitle() const;
    // The title of a session made from its first prompt.
    static std::string titleFromPrompt(std::string_view prompt);
    // Line breaks and tabs to single spaces, trimmed, a leading "/" dropped; "Untitled session"
    // when nothing is left.
    static std::string normalizedTitle(std::string_view text);

    // The form of `summary.json`: snake_case keys, absent optionals left out. Reading assumes
    // defaults for absent keys (null counts as absent); a missing "current_model_id" takes
    // `defaultModelId()` (the catalogue's default, only evaluated when needed). "info" is
    // required; a present value of the wrong type fails. Throws DecodeError.
    static SessionSummary fromJson(const Json& json, const std::function<std::string()>& defaultModelId);

    bool operator==(const SessionSummary&) const = default;
};

Json toJson(const SessionSummary& summary);

inline constexpr std::string_view untitledSessionTitle = "Untitled session";

} // namespace kestrune

#pragma once

#include "Model/Records/RawValue.hpp"
#include "Support/Dates.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// A tool's request for the user's permission.
struct PermissionRequest {
    std::string id{};
    std::string sessionId{};
    std::string toolName{};
    // What the tool wants to do, in short.
    std::string summary{};
    std::string detail{};
    bool isReadOnly = false;
    // Whether an "always allow" answer is honoured; a call that could read a secret is asked about every
    // time, so its request offers only "Allow once" and "Reject".
    bool offersLastingAnswers = true;
    // Where a write lands when that is not where the call's path says (WrittenPlace); empty otherwise.
    std::string writtenPlace{};
    // For a read where the user's environment lives in the home (HomeEnvironmentReads), the folder that
    // an "always allow" answer allows reads in from then on; empty otherwise. Such a request offers no
    // other lasting answer.
    std::string offeredFolder{};
    // Why a call asked about every time is (a write that "Runs at your next login or shell"), in a few
    // words; empty otherwise.
    std::string reason{};
    // The session's folder was not there when the call asked: moved or deleted while the session is
    // open, so what the call would do in it cannot run until it is back.
    bool workspaceMissing = false;
    Date createdAt{};

    PermissionRequest() = default;
    // Stamped with the current time.
    PermissionRequest(std::string id, std::string sessionId, std::string toolName, std::string summary,
                      std::string detail, bool isReadOnly);

    bool operator==(const PermissionRequest&) const = default;
};

// The user's answer; the permission gate carries it out.
enum class PermissionDecision { allowOnce, alwaysAllowCommand, alwaysAllowAll, reject };

std::string_view rawValue(PermissionDecision decision);
template <> std::optional<PermissionDecision> fromRawValue<PermissionDecision>(std::string_view text);

struct AskUserOption {
    std::string id{};
    // Answers name options by label.
    std::string label{};
    std::string description{};
    std::optional<std::string> preview{};

    bool operator==(const AskUserOption&) const = default;
};

struct AskUserQuestion {
    // The key of the answer map.
    std::string id{};
    std::string question{};
    std::optional<std::string> header{};
    std::vector<AskUserOption> options{};
    bool multiSelect = false;

    // The question trimmed; when that is empty, the header trimmed; else empty.
    std::string displayText() const;
    bool operator==(const AskUserQuestion&) const = default;
};

// Multiple-choice questions put to the user; answered by a map from question id to the chosen
// option labels.
struct AskUserPrompt {
    std::string id{};
    std::string sessionId{};
    std::vector<AskUserQuestion> questions{};

    bool operator==(const AskUserPrompt&) const = default;
};

} // namespace kestrune

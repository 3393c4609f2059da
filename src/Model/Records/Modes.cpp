/*
 * Turns the mode enumerations into words and labels and back, by using the enumerator's number as
 * an index into parallel tables. Reading a word searches the same raw value table that writing
 * uses, so the two directions agree. The switches below connect the session's single mode with the
 * pair of a plan flag and a permission mode.
 */
#include "Model/Records/Modes.hpp"

namespace kestrune {

namespace {

// Entries must stay in the enumerators' declaration order, since nothing names the case beside its
// word. An enumerator added without an entry still compiles, but looking it up throws
// std::out_of_range.
constexpr std::array<std::string_view, 3> permissionRawValues{"ask", "alwaysApprove", "auto"};
constexpr std::array<std::string_view, 3> permissionTitles{"Ask", "Always approve", "Auto"};

// The order differs from PermissionMode: index 1 is plan here and alwaysApprove there. Convert
// between the two with the switches below, not with a cast.
constexpr std::array<std::string_view, 4> agentModeRawValues{"normal", "plan", "auto", "alwaysApprove"};
constexpr std::array<std::string_view, 4> agentModeTitles{"Normal", "Plan", "Auto", "Always-Approve"};
constexpr std::array<std::string_view, 4> agentModeSubtitles{
    "Ask before tools. Full coding allowed.",
    "Explore & write plan.md — no code edits until you exit plan mode.",
    "Auto-approve low-risk tools; still prompt for sensitive ones.",
    "Approve all tools without prompting (YOLO).",
};
constexpr std::array<std::string_view, 4> agentModeSymbols{"circle", "map", "sparkles", "bolt.fill"};

// Changing a word here makes values stored under the old one unreadable, as no aliases are kept.
constexpr std::array<std::string_view, 4> sandboxRawValues{"off", "workspace", "readOnly", "strict"};

constexpr std::array<std::string_view, 4> effortRawValues{"low", "medium", "high", "xhigh"};
constexpr std::array<std::string_view, 4> effortTitles{"Low Effort", "Medium Effort", "High Effort",
                                                       "Extra High Effort"};
constexpr std::array<std::string_view, 4> effortSubtitles{
    "Quick, fast implementations",
    "Balanced effort with standard implementation and testing",
    "Higher implementation quality with extensive reasoning",
    "Highest effort and reasoning level",
};

} // namespace

std::string_view rawValue(PermissionMode mode) {
    return rawValueIn(permissionRawValues, mode);
}

template <> std::optional<PermissionMode> fromRawValue<PermissionMode>(std::string_view text) {
    // "auto" is found at index 2 and becomes PermissionMode::auto_; "Auto", which is a title,
    // gives no value.
    return caseIn<PermissionMode>(permissionRawValues, text);
}

std::string_view displayTitle(PermissionMode mode) {
    return entryFor(permissionTitles, mode);
}

std::string_view rawValue(SessionAgentMode mode) {
    return rawValueIn(agentModeRawValues, mode);
}

template <> std::optional<SessionAgentMode> fromRawValue<SessionAgentMode>(std::string_view text) {
    return caseIn<SessionAgentMode>(agentModeRawValues, text);
}

std::string_view title(SessionAgentMode mode) {
    return entryFor(agentModeTitles, mode);
}

std::string_view subtitle(SessionAgentMode mode) {
    return entryFor(agentModeSubtitles, mode);
}

std::string_view symbolName(SessionAgentMode mode) {
    return entryFor(agentModeSymbols, mode);
}

// A caller must handle the empty result before dereferencing it, as plan mode has no permission
// mode of its own.
std::optional<PermissionMode> permissionMode(SessionAgentMode mode) {
    switch (mode) {
    case SessionAgentMode::normal:
        return PermissionMode::ask;
    case SessionAgentMode::plan:
        return std::nullopt;
    case SessionAgentMode::auto_:
        return PermissionMode::auto_;
    case SessionAgentMode::alwaysApprove:
        return PermissionMode::alwaysApprove;
    }
    // Reached only by a number that matches no enumerator, for example after a cast. Leaving out a
    // default case lets compilers warn when a new mode is not handled.
    return std::nullopt;
}

bool isPlan(SessionAgentMode mode) {
    return mode == SessionAgentMode::plan;
}

// Undoes permissionMode for the three modes other than plan: auto_ gives PermissionMode::auto_,
// which gives auto_ again with the flag off. With the flag on, the permission mode is ignored, so
// (true, alwaysApprove) shows plan.
SessionAgentMode sessionAgentMode(bool planModeActive, PermissionMode permissionMode) {
    if (planModeActive)
        return SessionAgentMode::plan;
    switch (permissionMode) {
    case PermissionMode::ask:
        return SessionAgentMode::normal;
    case PermissionMode::alwaysApprove:
        return SessionAgentMode::alwaysApprove;
    case PermissionMode::auto_:
        return SessionAgentMode::auto_;
    }
    return SessionAgentMode::normal;
}

// Each mode has exactly one successor, so four steps return to the start. A new mode needs its own
// case and a predecessor that leads to it.
SessionAgentMode next(SessionAgentMode mode) {
    switch (mode) {
    case SessionAgentMode::normal:
        return SessionAgentMode::plan;
    case SessionAgentMode::plan:
        return SessionAgentMode::auto_;
    case SessionAgentMode::auto_:
        return SessionAgentMode::alwaysApprove;
    case SessionAgentMode::alwaysApprove:
        return SessionAgentMode::normal;
    }
    return SessionAgentMode::normal;
}

std::string_view rawValue(SandboxProfile profile) {
    return rawValueIn(sandboxRawValues, profile);
}

template <> std::optional<SandboxProfile> fromRawValue<SandboxProfile>(std::string_view text) {
    return caseIn<SandboxProfile>(sandboxRawValues, text);
}

std::string_view rawValue(ReasoningEffort effort) {
    return rawValueIn(effortRawValues, effort);
}

template <> std::optional<ReasoningEffort> fromRawValue<ReasoningEffort>(std::string_view text) {
    return caseIn<ReasoningEffort>(effortRawValues, text);
}

std::string_view title(ReasoningEffort effort) {
    return entryFor(effortTitles, effort);
}

std::string_view subtitle(ReasoningEffort effort) {
    return entryFor(effortSubtitles, effort);
}

} // namespace kestrune

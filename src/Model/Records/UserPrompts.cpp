/*
 * Holds the text forms of permission decisions, the constructor of permission requests and the
 * choice of a question's shown text.
 */
#include "Model/Records/UserPrompts.hpp"

#include "Support/Text.hpp"

namespace kestrune {

namespace {

// In the order of PermissionDecision; position alone links text and case.
constexpr std::array<std::string_view, 4> decisionRawValues{"allowOnce", "alwaysAllowCommand",
                                                            "alwaysAllowAll", "reject"};

} // namespace

// Fields without a parameter keep their defaults, such as `offersLastingAnswers` true, until the
// caller sets them. Equality includes `createdAt`, so two requests built alike at different
// moments differ.
PermissionRequest::PermissionRequest(std::string id, std::string sessionId, std::string toolName,
                                     std::string summary, std::string detail, bool isReadOnly)
    : id(std::move(id)), sessionId(std::move(sessionId)), toolName(std::move(toolName)),
      summary(std::move(summary)), detail(std::move(detail)), isReadOnly(isReadOnly),
      createdAt(currentDate()) {}

std::string_view rawValue(PermissionDecision decision) {
    return rawValueIn(decisionRawValues, decision);
}

template <> std::optional<PermissionDecision> fromRawValue<PermissionDecision>(std::string_view text) {
    return caseIn<PermissionDecision>(decisionRawValues, text);
}

std::string AskUserQuestion::displayText() const {
    std::string text = trimmed(question);
    if (!text.empty())
        return text;
    return header ? trimmed(*header) : std::string();
}

} // namespace kestrune

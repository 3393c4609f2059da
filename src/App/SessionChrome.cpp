#include "App/SessionChrome.hpp"

#include "App/ShownSessionRules.hpp"

namespace kestrune {

namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

SessionChrome SessionChrome::of(const std::optional<SessionSnapshot>& snapshot) {
    SessionChrome chrome;
    if (!snapshot) {
        return chrome;
    }
    chrome.sessionId = text(snapshot->summary.info.id);
    chrome.title = text(snapshot->summary.shortTitle());
    chrome.subtitle = text(snapshot->summary.info.cwd);
    chrome.modelId = text(snapshot->model);
    chrome.reasoningEffort = text(rawValue(snapshot->reasoningEffort));
    chrome.agentMode = text(rawValue(snapshot->agentMode));
    chrome.permissionMode = text(rawValue(snapshot->permissionMode));
    chrome.planModeActive = snapshot->planModeActive;
    chrome.isRunning = snapshot->isRunning;
    chrome.activityLabel =
        text(ShownSessionRules::activityLabel(snapshot->isRunning, snapshot->activityLine));
    return chrome;
}

} // namespace kestrune

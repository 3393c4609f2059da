/*
 * Flattens a session snapshot into the strings and flags the chrome shows; the result is a value
 * of its own that can be compared with an earlier one.
 */
#include "App/SessionChrome.hpp"

#include "App/QtText.hpp"
#include "App/ShownSessionRules.hpp"

namespace kestrune {

SessionChrome SessionChrome::of(const std::optional<SessionSnapshot>& snapshot) {
    SessionChrome chrome;
    if (!snapshot) {
        // The member defaults are the empty chrome, so "Ready" and "high" come from the class.
        return chrome;
    }
    chrome.sessionId = qtText(snapshot->summary.info.id);
    chrome.title = qtText(snapshot->summary.shortTitle());
    chrome.subtitle = qtText(snapshot->summary.info.cwd);
    chrome.modelId = qtText(snapshot->model);
    chrome.reasoningEffort = qtText(rawValue(snapshot->reasoningEffort));
    chrome.agentMode = qtText(rawValue(snapshot->agentMode));
    chrome.permissionMode = qtText(rawValue(snapshot->permissionMode));
    chrome.planModeActive = snapshot->planModeActive;
    chrome.isRunning = snapshot->isRunning;
    chrome.activityLabel =
        qtText(ShownSessionRules::activityLabel(snapshot->isRunning, snapshot->activityLine));
    return chrome;
}

} // namespace kestrune

/*
 * Switches the session's model, reasoning effort, permission mode and plan mode, and posts the
 * cards that tell the user so. The agent mode is derived from two fields, cachedPlanModeActive_
 * and permissionMode_, which must agree with the plan mode service and permissions_. Each setter
 * changes fields inside a Step but calls those two outside it, so one switch spans several steps.
 * Model changes also rewrite the identity part of the system prompt already in messages_.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Prompt/SystemPromptBuilder.hpp"
#include "Tools/Permissions/PermissionGate.hpp"
#include "Tools/PlanMode/PlanFile.hpp"

namespace kestrune {

namespace {

// Marks the system message that refreshSystemPrompt may rewrite; a system message without this
// text is passed over.
constexpr std::string_view identitySentence = "running inside Kestrune";
// Also how postModeCard recognises its own earlier card, so a changed title would no longer match
// the cards already shown.
constexpr std::string_view modeCardTitle = "Mode";
constexpr std::string_view planModeCardTitle = "Plan mode";
constexpr std::string_view enteredPlanModeBody =
    "Plan mode is active. Explore with read-only tools, write the full plan to `plan.md` (allowed), then "
    "call `exit_plan_mode` with `plan_content` so the approval sheet can show it. Coding edits to other "
    "files stay blocked. ⇧Tab cycles modes.";
constexpr std::string_view leftPlanModeBody = "Left plan mode. Full coding tools are available again.";

std::string modeCardBody(SessionAgentMode mode) {
    return "Switched to **" + std::string(title(mode)) + "** — " + std::string(subtitle(mode));
}

// From plan mode the cycle goes on to auto; otherwise it follows the permission mode.
SessionAgentMode nextInCycle(bool planModeActive, PermissionMode mode) {
    // Plan mode hides the permission mode, so outside it the current mode is worked out with the
    // plan flag off and then advanced by one.
    return planModeActive ? SessionAgentMode::auto_ : next(sessionAgentMode(false, mode));
}

} // namespace

void SessionActor::appendNotice(Step& step, std::string_view title, std::string body) {
    appendScrollback(step, noticeCard(std::string(title), std::move(body), services_.clock()->now()));
}

void SessionActor::setModel(const std::string& modelId) {
    {
        Step step(*this);
        // Set before the refresh, which reads model_ to write the new identity.
        model_ = modelId;
        summary_.currentModelId = modelId;
        refreshSystemPrompt(step);
        publishFull(step);
    }
    saveSummaryInBackground();
}

void SessionActor::refreshSystemPrompt() {
    // Read before the step: the files are read on every turn and the step is the GUI's too.
    const std::string rules =
        SystemPromptBuilder::rulesText({.paths = services_.paths(), .host = services_.host()}, cwd_);
    Step step(*this);
    refreshSystemPrompt(step, rules);
}

// Rewrites the first system message that holds the identity sentence, then stops. Without rules
// only the identity is replaced and the rules text stays as it was.
void SessionActor::refreshSystemPrompt(Step&, std::optional<std::string_view> rules) {
    for (std::size_t i = 0; i < messages_.size(); ++i) {
        ConversationMessage& message = messages_[i];
        if (message.role != MessageRole::system ||
            message.content.find(identitySentence) == std::string::npos)
            continue;
        std::string refreshed = SystemPromptBuilder::replacingIdentity(message.content, model_);
        if (rules)
            refreshed = SystemPromptBuilder::withRules(refreshed, *rules);
        // Compared first, because a rewritten message at index i makes the token counts from i
        // onwards stale, while an equal text can keep them.
        if (refreshed != message.content) {
            message.content = std::move(refreshed);
            conversationTokens_.forgetFrom(i);
        }
        return;
    }
}

void SessionActor::setPermissionMode(PermissionMode mode) {
    {
        Step step(*this);
        permissionMode_ = mode;
    }
    // Called between the two steps, so permissions_ has the new mode before this method publishes
    // it.
    permissions_->setMode(mode);
    Step step(*this);
    publishFull(step);
}

void SessionActor::setPlanMode(bool on) {
    {
        Step step(*this);
        // Asking for the state already in force only republishes: no service call and no second
        // card.
        if (on == cachedPlanModeActive_) {
            publishFull(step);
            return;
        }
    }
    if (!on) {
        services_.planMode()->exit(id_);
        Step step(*this);
        cachedPlanModeActive_ = false;
        appendNotice(step, planModeCardTitle, std::string(leftPlanModeBody));
        return;
    }
    services_.planMode()->enter(id_);
    Step step(*this);
    cachedPlanModeActive_ = true;
    // Nobody waits for the file: the card may show before it exists, and a failure leaves plan mode on.
    followUp(step, [](SessionActor& self) { ensurePlanFile(self.services_.paths(), self.id_, self.cwd_); });
    appendNotice(step, planModeCardTitle, std::string(enteredPlanModeBody));
}

void SessionActor::setAgentMode(SessionAgentMode mode) {
    {
        Step step(*this);
        if (sessionAgentMode(cachedPlanModeActive_, permissionMode_) == mode) {
            publishFull(step);
            return;
        }
    }
    // A mode without a permission mode of its own is handled as plan mode, and setPlanMode then
    // does the rest, card included.
    const std::optional<PermissionMode> permission = permissionMode(mode);
    if (!permission) {
        setPlanMode(true);
        return;
    }
    bool leavePlanMode;
    {
        Step step(*this);
        leavePlanMode = cachedPlanModeActive_;
    }
    if (leavePlanMode)
        services_.planMode()->exit(id_);
    {
        // Both fields change in one step, so going from plan mode to auto never shows another step
        // plan mode off with the old permission mode.
        Step step(*this);
        if (leavePlanMode)
            cachedPlanModeActive_ = false;
        permissionMode_ = *permission;
    }
    permissions_->setMode(*permission);
    postModeCard(mode);
}

void SessionActor::cycleAgentMode() {
    SessionAgentMode mode;
    {
        Step step(*this);
        mode = nextInCycle(cachedPlanModeActive_, permissionMode_);
    }
    // Called after the step above has ended, since setAgentMode opens its own and compares the
    // mode again.
    setAgentMode(mode);
}

void SessionActor::postModeCard(SessionAgentMode mode) {
    Step step(*this);
    postModeCard(step, mode);
}

void SessionActor::postModeCard(Step& step, SessionAgentMode mode) {
    const std::vector<Scrollback::Card>& cards = scrollback_.cards();
    if (!cards.empty()) {
        const ScrollbackEntry& last = *cards.back();
        // Only the very last card is compared: the same mode posted twice in a row gives one card,
        // but any other card in between lets the second one through.
        if (last.kind == ScrollbackEntryKind::system && last.title == modeCardTitle &&
            last.body.find(title(mode)) != std::string::npos)
            return;
    }
    appendNotice(step, modeCardTitle, modeCardBody(mode));
}

void SessionActor::setEffort(std::optional<ReasoningEffort> effort) {
    {
        Step step(*this);
        // No choice is stored as high, so the summary always gets a concrete value from here.
        effort_ = effort.value_or(ReasoningEffort::high);
        summary_.reasoningEffort = std::string(rawValue(*effort_));
        publishFull(step);
    }
    saveSummaryInBackground();
}

} // namespace kestrune

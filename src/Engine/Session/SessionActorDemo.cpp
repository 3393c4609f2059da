#include "Engine/Session/SessionActor.hpp"

#include "Engine/Compaction/CompactionEngine.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Engine/Session/PlanApproval.hpp"
#include "Inference/Demo/DemoModeStore.hpp"
#include "Inference/Demo/DemoSessionSeed.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::int64_t demoMessageCount = 8;
constexpr std::int64_t demoChatMessageCount = 6;

} // namespace

void SessionActor::seedDemoSession(const DemoSeed& seed) {
    const Date now = services_.clock()->now();
    std::vector<ScrollbackEntry> cards = DemoShowcase::scrollback(seed.pack);
    const std::vector<TodoItem> demoTodos = DemoShowcase::todos(seed.pack);
    const std::optional<std::string> plan = DemoShowcase::planMarkdown(seed.pack);
    {
        Step step(*this);
        settleStreamedText(step);
        model_ = DemoModeStore::guideSessionId;
        summary_.currentModelId = model_;
        summary_.sessionSummary = seed.title;
        summary_.generatedTitle = seed.title;
        summary_.pinned = seed.pinned;
        summary_.archived = seed.archived;
        // The seeded counts are lower bounds: a session that counts 3 messages shows 8 afterwards,
        // while one that counts 20 keeps 20.
        summary_.numMessages = std::max<std::int64_t>(summary_.numMessages, demoMessageCount);
        summary_.numChatMessages = std::max<std::int64_t>(summary_.numChatMessages, demoChatMessageCount);
        summary_.updatedAt = now;
        summary_.lastActiveAt = now;
        isActivated_ = !seed.archived;
        contextTokensEstimate_ = seed.contextTokens;
        // Only an empty conversation gets the system prompt, so seeding again does not add a
        // second one.
        if (messages_.empty()) {
            ConversationMessage system =
                CompactionEngine::syntheticMessage(DemoSessionSeed::systemPrompt(cwd_), now);
            system.role = MessageRole::system;
            messages_.push_back(std::move(system));
        }
        scrollback_ = Scrollback(std::move(cards));
        // Scripted cards stand on their own: no history is loaded behind them.
        scrollbackFromCache_ = false;
    }
    // The session's own list: a pack without todos leaves it as it is.
    std::optional<std::vector<TodoItem>> todos;
    if (!demoTodos.empty())
        todos = todos_->write(demoTodos, false);
    {
        Step step(*this);
        if (todos)
            cachedTodos_ = std::move(*todos);
        if (plan) {
            // Always a new approval: seeding again never revises the one parked before.
            pendingPlanApproval_ = revisedPlanApproval(std::nullopt, *plan, true, makeUuid(), now);
            cachedPlanModeActive_ = true;
        } else {
            pendingPlanApproval_.reset();
        }
        runtimeState_ = seed.archived ? AgentRuntimeState::inactive : seed.state;
        activityLine_ = seed.archived ? std::string(ActivityLines::archived) : seed.activityLine;
        // Tells seedShowcaseSession that the state was given, so a later call does not overwrite
        // what the session has become since.
        showcaseStateGiven_ = true;
        publishFull(step);
        persistScrollbackCache(step, true);
    }
    saveSummaryNow();
}

void SessionActor::seedShowcaseSession(const DemoSeed& seed) {
    if (!DemoModeStore(services_.defaults()).isActive())
        return;
    {
        Step step(*this);
        // A session that already has cards keeps them. Its token estimate is only raised, and its
        // state is set at most once and not while a turn runs. The archived flag comes from the
        // session's own summary here, not from the seed.
        if (!scrollback_.empty()) {
            contextTokensEstimate_ = std::max(contextTokensEstimate_, seed.contextTokens);
            if (!showcaseStateGiven_ && !turnTask_) {
                runtimeState_ = summary_.archived ? AgentRuntimeState::inactive : seed.state;
                activityLine_ = summary_.archived ? std::string(ActivityLines::archived) : seed.activityLine;
                showcaseStateGiven_ = true;
            }
            publishFull(step);
            return;
        }
    }
    seedDemoSession(seed);
}

void SessionActor::backdateActivity(double minutes) {
    // Fractions of a minute count: 2.5 minutes become 150 seconds, then 150000 milliseconds. The
    // cast drops what is left below a millisecond.
    const Date then = services_.clock()->now() - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::duration<double>(minutes * 60));
    changeSummary([&](SessionSummary& summary) {
        summary.updatedAt = then;
        summary.lastActiveAt = then;
    });
    Step step(*this);
    publishFull(step);
}

} // namespace kestrune

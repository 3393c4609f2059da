/*
 * Guards the state of one open session with a single mutex and turns it into the snapshots and
 * dashboard fields the interface reads. Once the actor is shared, that state is touched inside a
 * Step, which holds the lock for its lifetime and runs deferred work after releasing it. Facts
 * from the clock, the disk or other services are read before the Step opens and copied in under
 * the lock. Private methods that take a Step rely on the caller's lock and must not open a Step of
 * their own.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Inference/Demo/DemoModeStore.hpp"
#include "Support/Files.hpp"
#include "Support/Log.hpp"

#include <stdexcept>

namespace kestrune {

SessionActor::Step::Step(const SessionActor& actor) : lock_(actor.mutex_) {}

SessionActor::Step::~Step() {
    // Released before the work runs, because that work may open a Step itself and the mutex is not
    // recursive.
    lock_.unlock();
    for (std::function<void()>& work : later_) {
        // An exception leaving a destructor would end the program; catching it per item also lets
        // the remaining work run.
        try {
            work();
        } catch (const std::exception& error) {
            logError(error.what(), "session");
        }
    }
}

// The work runs when the Step is destroyed, after any local declared later than the Step is gone,
// so it must own what it uses rather than refer to such locals.
void SessionActor::Step::later(std::function<void()> work) {
    later_.push_back(std::move(work));
}

std::shared_ptr<SessionActor> SessionActor::create(CoreServices& services, Setup setup) {
    if (!setup.permissions)
        throw std::invalid_argument("A session needs its own permission gate");
    const bool demoMode = DemoModeStore(services.defaults()).isActive();
    // The constructor is private, which rules out `make_shared`. The actor has to be owned by a
    // shared_ptr, since `followUp` depends on `weak_from_this`.
    return std::shared_ptr<SessionActor>(new SessionActor(services, std::move(setup), demoMode));
}

SessionActor::SessionActor(CoreServices& services, Setup setup, bool demoMode)
    : services_(services), id_(setup.summary.info.id), cwd_(setup.summary.info.cwd),
      permissions_(std::move(setup.permissions)),
      todos_(setup.todos ? std::move(setup.todos) : services.tools().todoStores()->hold(id_)),
      rewindHold_(services.rewindSnapshots()->holdSession(id_)),
      followUps_(setup.followUps ? std::move(setup.followUps) : std::make_shared<TransientSerialExecutor>()),
      inferenceProvider_(setup.provider), summary_(std::move(setup.summary)),
      activityLine_(ActivityLines::idle) {
    // No Step is needed here, as no other thread can reach the actor yet.
    chooseModel(demoMode, false);
}

SessionActor::~SessionActor() = default;

// With `keepModel` false, a session outside both special cases takes the summary's model; with it
// true, the early return leaves `model_` untouched.
void SessionActor::chooseModel(bool demoMode, bool keepModel) {
    if (demoMode)
        summary_.currentModelId = DemoModeStore::guideSessionId;
    else if (inferenceProvider_ == InferenceProviderKind::appleIntelligence)
        summary_.currentModelId = appleIntelligenceModelId;
    else if (keepModel)
        return;
    model_ = summary_.currentModelId;
}

void SessionActor::setInferenceProvider(InferenceProviderKind kind) {
    const bool demoMode = DemoModeStore(services_.defaults()).isActive();
    Step step(*this);
    inferenceProvider_ = kind;
    chooseModel(demoMode, true);
    publishFull(step);
}

void SessionActor::followUp(Step& step, std::function<void(SessionActor&)> work) {
    // Two stages: the Step posts to the executor only after unlocking, and the posted work holds
    // the actor weakly. Queued work therefore does not keep a dropped session alive, while work
    // that has begun keeps it until it returns.
    step.later([executor = followUps_, weak = weak_from_this(), work = std::move(work)] {
        executor->post([weak, work] {
            if (const std::shared_ptr<SessionActor> self = weak.lock())
                work(*self);
        });
    });
}

void SessionActor::markActivated() {
    const Date now = services_.clock()->now();
    Step step(*this);
    // Only the first interaction counts: later calls return before the dates and the activity line
    // are touched.
    if (isActivated_)
        return;
    isActivated_ = true;
    if (runtimeState_ == AgentRuntimeState::inactive) {
        runtimeState_ = AgentRuntimeState::idle;
        activityLine_ = ActivityLines::ready;
    }
    summary_.updatedAt = now;
    summary_.lastActiveAt = now;
}

void SessionActor::markViewingHistory(bool activated) {
    Step step(*this);
    isActivated_ = activated;
    // Activating only sets the flag; the state and the activity line stay as they were.
    if (activated)
        return;
    runtimeState_ = AgentRuntimeState::inactive;
    activityLine_ = ActivityLines::viewingHistory;
}

void SessionActor::resumeRestoredState(AgentRuntimeState shown) {
    Step step(*this);
    if (shown == AgentRuntimeState::inactive)
        return;
    isActivated_ = true;
    switch (shown) {
    case AgentRuntimeState::completed:
        runtimeState_ = AgentRuntimeState::completed;
        activityLine_ = ActivityLines::done;
        break;
    case AgentRuntimeState::failed:
        runtimeState_ = AgentRuntimeState::failed;
        activityLine_ = ActivityLines::failed;
        break;
    case AgentRuntimeState::idle:
        runtimeState_ = AgentRuntimeState::idle;
        activityLine_ = ActivityLines::ready;
        break;
    default:
        runtimeState_ = AgentRuntimeState::idle;
        activityLine_ = ActivityLines::cancelled;
        break;
    }
}

bool SessionActor::isActivated() const {
    Step step(*this);
    return isActivated_;
}

void SessionActor::refreshPlanModeCache() {
    const bool active = services_.planMode()->isActive(id_);
    Step step(*this);
    cachedPlanModeActive_ = active;
}

void SessionActor::lookForWorkspace() {
    const bool missing = folderIsGone(cwd_);
    Step step(*this);
    workspaceMissing_ = missing;
}

void SessionActor::noticeWorkspace() {
    const bool missing = folderIsGone(cwd_);
    Step step(*this);
    // Publishes only on a change, so repeated looks at an unchanged folder cost observers nothing.
    if (workspaceMissing_ == missing)
        return;
    workspaceMissing_ = missing;
    publishFull(step);
}

void SessionActor::refreshTodosCache() {
    std::vector<TodoItem> items = todos_->items();
    Step step(*this);
    cachedTodos_ = std::move(items);
}

// Masks the state only for display: `runtimeState_` is kept beneath and shows again once the
// session is activated.
AgentRuntimeState SessionActor::shownState(const Step&) const {
    return isActivated_ ? runtimeState_ : AgentRuntimeState::inactive;
}

std::string SessionActor::shownActivityLine(const Step&) const {
    return isActivated_ ? activityLine_ : std::string(ActivityLines::viewingHistory);
}

std::shared_ptr<const SessionSnapshot> SessionActor::makeSnapshot(const Step& step, bool whole) const {
    auto snapshot = std::make_shared<SessionSnapshot>();
    snapshot->summary = summary_;
    const std::size_t dropped = scrollback_.droppedCards();
    const PublishedWindow::Range shown = shownRange(step);
    // Places count from the session's first card, dropped ones included, while `held` starts after
    // those. The max keeps the unsigned subtraction from wrapping: with 100 dropped, a window from
    // 80 to 150 gives 0 and 50 in memory.
    const std::size_t memoryFrom = std::max(shown.first, dropped) - dropped;
    const std::size_t memoryTo = std::max(shown.end, dropped) - dropped;
    const std::vector<Scrollback::Card>& held = scrollback_.cards();
    std::vector<Scrollback::Card>& cards = snapshot->scrollback;
    cards = historyCards_.cards(shown.first, std::min(shown.end, dropped));
    // Take 100 dropped and 200 held cards. For a window from 180 to 300 without history cards, the
    // whole snapshot marks 80 to 200, while the other holds just those 120 and marks 0 to 120. For
    // a window from 80 to 150 with 20 history cards, both mark 0 to 70, since those cards come
    // first.
    snapshot->shownFrom = whole && cards.empty() ? memoryFrom : 0;
    snapshot->shownTo = cards.size() + memoryTo - (whole ? 0 : memoryFrom);
    cards.insert(cards.end(), held.begin() + static_cast<std::ptrdiff_t>(whole ? 0 : memoryFrom),
                 held.begin() + static_cast<std::ptrdiff_t>(whole ? held.size() : memoryTo));
    const std::size_t total = dropped + held.size();
    const std::size_t promptsFirst = promptsBefore(step, shown.first);
    const std::size_t promptsEnd = promptsBefore(step, shown.end);
    snapshot->earlier = {shown.first, promptsFirst};
    // Cards and prompts after the window: with 300 cards in total and a window ending at 150, 150
    // cards are still to come.
    snapshot->later = {total - shown.end, promptsBefore(step, total) - promptsEnd};
    snapshot->state = shownState(step);
    snapshot->activityLine = shownActivityLine(step);
    snapshot->model = model_;
    snapshot->permissionMode = permissionMode_;
    snapshot->planModeActive = cachedPlanModeActive_;
    snapshot->agentMode = sessionAgentMode(cachedPlanModeActive_, permissionMode_);
    snapshot->todos = cachedTodos_;
    snapshot->workspaceMissing = workspaceMissing_;
    // Follows the turn slot, which a cancel empties at once, so this can be false while a
    // cancelled body is still ending.
    snapshot->isRunning = turnTask_ != nullptr;
    snapshot->contextTokensEstimate = contextTokensEstimate_;
    snapshot->queuedPrompts = queuedPrompts(step);
    snapshot->turnEpoch = turnEpoch_;
    snapshot->pendingPlanApproval = pendingPlanApproval_;
    snapshot->reasoningEffort = effort_.value_or(ReasoningEffort::high);
    snapshot->stamp = feed_.stamp();
    return snapshot;
}

std::shared_ptr<const SessionSnapshot> SessionActor::snapshot() {
    Step step(*this);
    // Card bodies lag behind the streamed text until it is settled, so a snapshot built first
    // would miss the newest words.
    settleStreamedText(step);
    std::shared_ptr<const SessionSnapshot> whole = makeSnapshot(step, true);
    feed_.store(whole);
    return whole;
}

std::shared_ptr<const SessionSnapshot> SessionActor::cachedSnapshot() const {
    return feed_.stored();
}

DashboardFields SessionActor::dashboardFields(const Step& step) const {
    return {
        .summary = summary_,
        .state = shownState(step),
        .activityLine = shownActivityLine(step),
        .model = model_,
        .isRunning = turnTask_ != nullptr,
        .contextTokensEstimate = contextTokensEstimate_,
    };
}

// For callers without a Step; code already inside one must use the overload that takes it, or it
// would lock the same mutex twice.
DashboardFields SessionActor::dashboardFields() const {
    Step step(*this);
    return dashboardFields(step);
}

std::vector<QueuedPrompt> SessionActor::queuedPrompts() const {
    Step step(*this);
    return queuedPrompts(step);
}

std::vector<QueuedPrompt> SessionActor::queuedPrompts(const Step&) const {
    std::vector<QueuedPrompt> prompts;
    for (const PendingUserInput& input : pendingQueue_)
        prompts.push_back(QueuedPrompt::of(input));
    return prompts;
}

// Returns a copy made under the lock, so the caller can read it while the session goes on
// changing.
std::vector<ConversationMessage> SessionActor::messages() const {
    Step step(*this);
    return messages_;
}

} // namespace kestrune

/*
 * Brings a session's stored history into the actor and keeps its conversation, cards, cache and
 * token estimate in step. Activation shows cached cards first when they are usable and loads the
 * history afterwards; otherwise it loads at once. Slow work such as reading files, counting tokens
 * and compacting is done between Steps, so each later Step checks again whether a turn or another
 * load got there first. While scrollbackFromCache_ is set, cards may be on show without their
 * conversation in messages_, and ensureHistory fills that in.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/Context/TokenEstimate.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Prompt/SystemPromptBuilder.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Engine/Session/PromptNumbering.hpp"
#include "Engine/Session/UnfinishedToolRound.hpp"
#include "Support/Log.hpp"
#include "Support/Uuid.hpp"
#include "Tools/Permissions/PermissionGate.hpp"

#include <algorithm>
#include <iterator>
#include <span>

namespace kestrune {

namespace {

constexpr std::string_view sessionLogTag = "session";

} // namespace

void SessionActor::activate() {
    const ZoriConfig config = services_.config().config();
    // Copied out under the Step so that permissions_ is called after the lock is released.
    PermissionMode mode;
    {
        Step step(*this);
        model_ = summary_.currentModelId.empty() ? config.defaultModel : summary_.currentModelId;
        effort_ = fromRawValue<ReasoningEffort>(summary_.reasoningEffort.value_or(""))
                      .value_or(ReasoningEffort::high);
        permissionMode_ = config.permissionMode;
        mode = permissionMode_;
    }
    permissions_->setMode(mode);
    refreshPlanModeCache();
    refreshTodosCache();
    lookForWorkspace();

    // The cache lookup gets the history file's time, the counterpart of the time
    // persistScrollbackCache stores with the cards.
    const std::optional<Date> historyDate = SessionDiskMeta::historyMTime(services_.paths(), id_, cwd_);
    std::optional<SessionCacheStore::CachedSession> cached =
        services_.sessionCache().cachedSession(id_, historyDate);
    // A card cut for the cache is never shown: the history gives it whole.
    if (!cached || cached->scrollback.empty() || cached->bodiesCut) {
        hydrateHistory();
        return;
    }
    Step step(*this);
    scrollback_ = Scrollback(std::move(cached->scrollback));
    scrollbackFromCache_ = true;
    // Marks where the cached cards end, so cards added while the history loads can be told apart
    // and carried over. The list has a last card here because an empty cache returned above.
    lastCachedCardId_ = scrollback_.cards().back()->id;
    if (contextTokensEstimate_ == 0)
        contextTokensEstimate_ = cached->contextTokensUsed;
    showLoadedState(step);
    publishFull(step);
    followUp(step, [](SessionActor& self) { self.loadHistoryWithCompaction(); });
}

ChatHistory::Contents SessionActor::loadHistoryContents() const {
    return services_.sessions().loadHistoryWithCards(id_, cwd_, services_.clock()->now());
}

void SessionActor::showLoadedState(Step&) {
    runtimeState_ = isActivated_ ? AgentRuntimeState::idle : AgentRuntimeState::inactive;
    activityLine_ = isActivated_ ? ActivityLines::ready : ActivityLines::viewingHistory;
}

std::filesystem::path SessionActor::historyFile() const {
    return services_.sessions().paths().sessionDirectory(cwd_, id_) / ChatHistory::fileName;
}

// Shows the newest cards straight from the history file and leaves messages_ empty, for a session
// that is only being viewed. False means nothing was changed and the caller has to do the full
// load.
bool SessionActor::showHistoryWithoutConversation() {
    std::string model;
    {
        Step step(*this);
        if (isActivated_ || turnStarted(step) || !messages_.empty())
            return false;
        model = model_;
    }
    HistoryTurns::Pass pass;
    std::optional<HistoryTurns> turns =
        HistoryTurns::read(historyFile(), services_.clock()->now(), model, Scrollback::capacity, &pass);
    // Calls left unanswered are answered in the conversation and its file, which the load does.
    if (!turns || pass.messages == 0 || !UnfinishedToolRound::interruptedOutcomes(pass.lastTurn).empty())
        return false;
    // The file was read without the lock, so the session may have been activated or a turn started
    // meanwhile. The same conditions are checked again before anything is replaced.
    Step step(*this);
    if (isActivated_ || turnStarted(step) || !messages_.empty())
        return false;
    settleStreamedText(step);
    // What the history does not hold (a note, a side answer) was added over the cached cards.
    std::vector<ScrollbackEntry> addedMeanwhile =
        scrollbackFromCache_ ? scrollback_.entriesAfter(lastCachedCardId_) : std::vector<ScrollbackEntry>();
    // The second argument is how many older cards were left out. With a capacity of 100, a history
    // of 350 cards gives 250 and one of 40 gives 0; the min keeps the subtraction from going below
    // zero.
    Scrollback shown(std::move(pass.newest), pass.cards - std::min(pass.cards, Scrollback::capacity),
                     pass.promptsBeforeNewest);
    shown.keepIdentities(scrollback_);
    scrollback_ = std::move(shown);
    for (ScrollbackEntry& card : addedMeanwhile)
        if (!scrollback_.index(card.id))
            scrollback_.append(std::move(card));
    window_.showNewest();
    historyCards_.clear();
    historyTurns_ = std::move(turns);
    summary_.numMessages = std::max(summary_.numMessages, pass.messages);
    summary_.numChatMessages = std::max(summary_.numChatMessages, pass.chatMessages);
    contextTokensEstimate_ = pass.tokenEstimate;
    // Stays set although these cards come from the history, because messages_ is still empty.
    // ensureHistory reads this flag and loads the conversation when it is needed.
    scrollbackFromCache_ = true;
    showLoadedState(step);
    publishFull(step);
    persistScrollbackCache(step, true);
    return true;
}

// Loads the whole history when there are no usable cached cards. An empty history starts a fresh
// conversation with a system message, which is also written to the file so that the next load
// finds it.
void SessionActor::hydrateHistory() {
    if (showHistoryWithoutConversation())
        return;
    ChatHistory::Contents contents = loadHistoryContents();
    std::vector<ConversationMessage>& loaded = contents.messages;
    const bool fresh = loaded.empty();
    if (fresh) {
        std::string model;
        {
            Step step(*this);
            model = model_;
        }
        ConversationMessage system = freshSystemMessage(model);
        writeHistoryLine({{"type", "system"}, {"content", system.content}});
        loaded.push_back(std::move(system));
    }
    // Counted before the Step opens, since going through a long conversation would hold the lock.
    const std::int64_t estimate = TokenEstimate::total(loaded);
    {
        Step step(*this);
        messages_ = std::move(loaded);
        contextTokensEstimate_ = estimate;
        // A fresh conversation keeps whatever cards there are.
        if (!fresh) {
            // messages_ has to be in place before the counting and the rebuild, and the cards have
            // to be rebuilt before interrupted calls are answered, because the answers look up
            // their call cards in scrollback_.
            countLoadedMessages(step);
            rebuildScrollback(step, contents.cards);
            answerInterruptedCalls(step);
            if (isActivated_)
                followUp(step, [](SessionActor& self) { self.compactLoadedHistory(false); });
        }
        showLoadedState(step);
        scrollbackFromCache_ = false;
        publishFull(step);
        persistScrollbackCache(step, true);
    }
    // Runs after the Step has ended and writes the lines queued inside it, such as answers to
    // interrupted calls.
    writeHistoryLines();
}

// Replaces cached cards with those of the loaded history. It gives way to a turn or to another
// load, both before the file is read and again afterwards.
void SessionActor::loadHistoryWithCompaction() {
    {
        Step step(*this);
        if (!scrollbackFromCache_ || turnStarted(step))
            return;
    }
    if (showHistoryWithoutConversation())
        return;
    ChatHistory::Contents contents = loadHistoryContents();
    std::vector<ConversationMessage>& loaded = contents.messages;
    const std::int64_t estimate = TokenEstimate::total(loaded);
    bool compact = false;
    {
        Step step(*this);
        if (loaded.empty()) {
            // The cached cards stay; a turn that started meanwhile loads the history itself.
            if (!turnStarted(step))
                scrollbackFromCache_ = false;
            return;
        }
        // A cleared flag means another load finished while this one was reading, so its
        // conversation stands and this result is dropped.
        if (!scrollbackFromCache_)
            return;
        if (turnStarted(step)) {
            // The turn keeps its conversation and cards; the load only fills an empty conversation.
            if (messages_.empty()) {
                messages_ = std::move(loaded);
                contextTokensEstimate_ = estimate;
            }
            return;
        }
        messages_ = std::move(loaded);
        const std::int64_t chatMessagesBefore = summary_.numChatMessages;
        countLoadedMessages(step);
        // Kept to compare after the rebuild: a session that is only viewed, and whose card and
        // chat counts come out unchanged, is not published again.
        const std::size_t cardsBefore = scrollback_.size();
        // What the history does not hold (a note, a side answer) was added over the cached cards.
        std::vector<ScrollbackEntry> addedMeanwhile = scrollback_.entriesAfter(lastCachedCardId_);
        // The rebuild replaces scrollback_, so the cards added meanwhile had to be copied out
        // first. They go back on at the end, except those whose id the rebuilt list already has.
        rebuildScrollback(step, contents.cards);
        for (ScrollbackEntry& card : addedMeanwhile)
            if (!scrollback_.index(card.id))
                scrollback_.append(std::move(card));
        answerInterruptedCalls(step);
        contextTokensEstimate_ = estimate;
        scrollbackFromCache_ = false;
        if (scrollback_.size() != cardsBefore || summary_.numChatMessages != chatMessagesBefore ||
            isActivated_)
            publishFull(step);
        // An activated session saves its cards after the compaction below, so saving them here as
        // well would be wasted work.
        compact = isActivated_;
        if (!compact)
            persistScrollbackCache(step, true);
    }
    writeHistoryLines();
    if (compact)
        compactLoadedHistory(true);
}

// Call it without an open Step, because both the compaction and the publishing open their own.
void SessionActor::compactLoadedHistory(bool immediateCache) {
    compactNow(CompactionRequest::sessionLoad());
    Step step(*this);
    publishFull(step);
    persistScrollbackCache(step, immediateCache);
}

// The counts never fall below the stored ones: if 40 messages were stored and the loaded
// conversation gives 25, 40 stays.
void SessionActor::countLoadedMessages(Step& step) {
    const std::int64_t stored = summary_.numMessages;
    const std::int64_t storedChat = summary_.numChatMessages;
    countMessages(step);
    summary_.numMessages = std::max(summary_.numMessages, stored);
    summary_.numChatMessages = std::max(summary_.numChatMessages, storedChat);
}

void SessionActor::answerInterruptedCalls(Step& step) {
    // Answered in the history file too, so each such call is answered once.
    const std::vector<ToolOutcome> outcomes = UnfinishedToolRound::interruptedOutcomes(messages_);
    if (outcomes.empty())
        return;
    std::vector<ToolCallSpec> calls;
    for (const ToolOutcome& outcome : outcomes)
        calls.push_back(outcome.first);
    recordToolOutcomes(step, outcomes, scrollback_.latestCallCards(calls));
}

// A user message still waiting to be sent counts as a started turn, so a load does not replace the
// conversation under it before the task exists.
bool SessionActor::turnStarted(const Step&) const {
    return turnTask_ != nullptr || pendingModelUserMessage_.has_value();
}

// Makes sure messages_ holds the conversation, and returns early when it already does. Cached
// cards on show are left alone; they are rebuilt from the history only when there are none.
void SessionActor::ensureHistory() {
    {
        Step step(*this);
        if (!scrollbackFromCache_ && !messages_.empty())
            return;
    }
    ChatHistory::Contents contents = loadHistoryContents();
    std::vector<ConversationMessage>& loaded = contents.messages;
    if (!loaded.empty()) {
        const std::int64_t estimate = TokenEstimate::total(loaded);
        {
            Step step(*this);
            // Another load finished meanwhile and the conversation may have grown since: it stands.
            if (!scrollbackFromCache_ && !messages_.empty())
                return;
            messages_ = std::move(loaded);
            if (scrollback_.empty()) {
                rebuildScrollback(step, contents.cards);
                publishFull(step);
            }
            answerInterruptedCalls(step);
            contextTokensEstimate_ = estimate;
            scrollbackFromCache_ = false;
        }
        writeHistoryLines();
        return;
    }
    std::string model;
    {
        Step step(*this);
        model = model_;
    }
    ConversationMessage system = freshSystemMessage(model);
    // messages_ is checked again because the lock was released while the prompt was built. A
    // conversation that appeared meanwhile is kept.
    Step step(*this);
    if (messages_.empty())
        messages_.push_back(std::move(system));
    scrollbackFromCache_ = false;
}

ConversationMessage SessionActor::freshSystemMessage(const std::string& modelId) const {
    const Date now = services_.clock()->now();
    ConversationMessage message;
    message.id = makeUuid();
    message.role = MessageRole::system;
    message.content = SystemPromptBuilder::build({.paths = services_.paths(), .host = services_.host()}, cwd_,
                                                 modelId, now);
    message.createdAt = now;
    message.isSynthetic = true;
    return message;
}

// A failed write is logged and goes no further, so the session carries on with what it has in
// memory.
void SessionActor::writeHistoryLine(const Json& line) const {
    try {
        whileWritable([&] { services_.sessions().appendHistoryRecord(line, id_, cwd_); });
    } catch (const std::exception& error) {
        logError("chat history line of session " + id_ + " not written (kept in memory): " + error.what(),
                 sessionLogTag);
    }
}

void SessionActor::persistScrollbackCache(bool immediate) {
    Step step(*this);
    persistScrollbackCache(step, immediate);
}

// Everything the save needs is copied under the Step, and the deferred part works on those copies
// alone. Cards changed after this call therefore do not get into this save.
void SessionActor::persistScrollbackCache(Step& step, bool immediate) {
    settleStreamedText(step);
    SessionCacheStore::ScrollbackMeta meta{
        .cwd = cwd_,
        .title = summary_.shortTitle(),
        .modelId = model_,
        .pinned = summary_.pinned,
        .archived = summary_.archived,
        .updatedAt = summary_.updatedAt,
        .lastActiveAt = summary_.lastActiveAt,
        .contextTokensUsed = contextTokensEstimate_,
    };
    // The cards are shared and immutable: the copy for the cache is made after the lock.
    step.later([this, meta = std::move(meta), cards = scrollback_.cards(), immediate]() mutable {
        // Read when the deferred part runs, which keeps the file access out of the lock.
        meta.historyMTime = SessionDiskMeta::historyMTime(services_.paths(), id_, cwd_);
        std::vector<ScrollbackEntry> entries;
        entries.reserve(cards.size());
        for (const Scrollback::Card& card : cards)
            entries.push_back(*card);
        whileWritable([&] {
            if (immediate)
                services_.sessionCache().saveScrollbackNow(id_, std::move(entries), std::move(meta));
            else
                services_.sessionCache().scheduleScrollbackSave(id_, std::move(entries), std::move(meta));
        });
    });
}

void SessionActor::saveSummaryInBackground() {
    Step step(*this);
    followUp(step, [](SessionActor& self) { self.saveSummaryNow(); });
}

void SessionActor::compactNow(const CompactionRequest& request) {
    compactConversation(request, nullptr);
}

// Returns the token estimate from before the compaction, also when nothing was compacted, or 0 if
// the ticket was no longer current at the start. A null ticket means the compaction runs outside a
// turn. The conversation is copied under the lock, compacted without it, and put back only if it
// still fits.
std::int64_t SessionActor::compactConversation(const CompactionRequest& request, const TurnTicket* ticket) {
    const ZoriConfig config = services_.config().config();
    std::int64_t before = 0;
    std::optional<std::vector<ConversationMessage>> taken;
    std::string model;
    std::string settledLine;
    withConversationEstimate([&](Step& step) {
        if (ticket && !isCurrent(step, *ticket))
            return;
        before = conversationTokens_.total();
        contextTokensEstimate_ = before;
        if (!SessionCompaction::isDue(before, model_, config, request))
            return;
        // Saved so that the line can be restored if no turn follows to replace it.
        settledLine = activityLine_;
        activityLine_ = ActivityLines::compactingContext;
        taken = messages_;
        model = model_;
    });
    if (!taken)
        return before;

    const Date now = services_.clock()->now();
    SessionCompaction::Outcome outcome = SessionCompaction::run(*taken, before, model, config, request, now);
    CompactionResult& result = *outcome.result;
    const std::vector<std::int64_t> counts =
        result.didCompact ? ConversationTokens::count(result.messages) : std::vector<std::int64_t>();

    Step step(*this);
    // Outside a turn nothing follows that would replace the compaction's line.
    if (!ticket && activityLine_ == ActivityLines::compactingContext)
        activityLine_ = settledLine;
    // The conversation may have grown, but must still begin with the copied messages. With a, b, c
    // copied, a list of a, b, c, d passes and d is carried over; a, x, c fails and the
    // compaction's result is dropped.
    const bool stillBegins =
        messages_.size() >= taken->size() &&
        std::equal(taken->begin(), taken->end(), messages_.begin(),
                   [](const ConversationMessage& a, const ConversationMessage& b) { return a.id == b.id; });
    if (!result.didCompact || (ticket && !isCurrent(step, *ticket)) || !stillBegins)
        return before;
    // Has to be read before messages_ is replaced. If it gives 12 and the compacted conversation
    // still holds 3 prompts, compactedPromptCount_ becomes 9.
    const std::int64_t promptsBefore = promptCount(step);
    // Taken before the messages are moved out, because it marks where the compacted part ends and
    // the carried-over messages begin.
    const std::size_t compactedSize = result.messages.size();
    std::vector<ConversationMessage> next = std::move(result.messages);
    next.insert(next.end(),
                std::make_move_iterator(messages_.begin() + static_cast<std::ptrdiff_t>(taken->size())),
                std::make_move_iterator(messages_.end()));
    messages_ = std::move(next);
    // All earlier counts belong to the replaced messages. The compacted part gets the counts made
    // before the lock, and carried-over messages are counted at the next estimate.
    conversationTokens_.forgetFrom(0);
    conversationTokens_.keep(messages_, 0, conversationTokens_.edition(),
                             std::span(messages_).first(compactedSize), counts);
    // A model chosen while the copy was compacted names itself again.
    refreshSystemPrompt(step);
    compactedPromptCount_ = promptsBefore - PromptNumbering::countPrompts(messages_);
    contextTokensEstimate_ = result.tokensAfter;
    if (outcome.card)
        appendScrollback(step, std::move(*outcome.card));
    return before;
}

// Counts tokens without the lock and calls then in a Step in which every message is counted. With
// 10 messages of which 7 are counted, the first round copies 3. If one more arrives while those
// are counted, a second round copies that one, and then runs once none is left.
void SessionActor::withConversationEstimate(const std::function<void(Step&)>& then) {
    std::size_t from = 0;
    std::uint64_t edition = 0;
    std::vector<ConversationMessage> fresh;
    std::vector<std::int64_t> counts;
    while (true) {
        {
            Step step(*this);
            if (!fresh.empty())
                conversationTokens_.keep(messages_, from, edition, fresh, counts);
            from = conversationTokens_.counted(messages_);
            if (from == messages_.size()) {
                then(step);
                return;
            }
            // Taken together with the copy and handed back to keep with it, since the conversation
            // may have changed while the copy was counted.
            edition = conversationTokens_.edition();
            fresh.assign(messages_.begin() + static_cast<std::ptrdiff_t>(from), messages_.end());
        }
        counts = ConversationTokens::count(fresh);
    }
}

void SessionActor::refreshContextEstimate() {
    withConversationEstimate([this](Step&) { contextTokensEstimate_ = conversationTokens_.total(); });
}

} // namespace kestrune

#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Engine/Session/PromptNumbering.hpp"
#include "Engine/Session/RewindCard.hpp"
#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/Files/SearchReplaceTool.hpp"

#include <algorithm>
#include <map>

namespace kestrune {

namespace {

// The text typed with a prompt: its text parts (an image-only prompt has none), else its content.
std::string typedText(const ConversationMessage& message) {
    if (message.parts.empty())
        return message.content;
    std::string text;
    for (const MessageContentPart& part : message.parts) {
        if (!part.isImageURL())
            text += part.value;
    }
    return text;
}

// How long a rewind waits for the turn it cancelled to stop writing; past it the rewind goes on.
constexpr std::chrono::seconds cancelledTurnStopBound{2};

} // namespace

std::int64_t SessionActor::promptCount(const Step&) const {
    const std::int64_t folded =
        PromptNumbering::holdsCompactionSummary(messages_) ? compactedPromptCount_ : 0;
    return folded + PromptNumbering::countPrompts(messages_);
}

std::optional<std::int64_t> SessionActor::promptOrdinalInMemory(const Step& step, std::int64_t target) const {
    const std::int64_t ordinal = target - (promptCount(step) - PromptNumbering::countPrompts(messages_));
    if (ordinal < 0)
        return std::nullopt;
    return ordinal;
}

std::vector<RewindPoint> SessionActor::listRewindPoints() {
    // Points are numbered by the conversation's prompts: it is loaded first when only its cards are shown.
    ensureHistory();
    std::map<std::int64_t, RewindPoint> stored;
    for (RewindPoint& point : services_.rewindSnapshots()->listPoints(id_, cwd_))
        stored[point.promptIndex] = std::move(point);

    std::vector<RewindPoint> points;
    {
        Step step(*this);
        settleStreamedText(step);
        const std::int64_t prompts = promptCount(step);
        const std::set<std::int64_t> edited = PromptNumbering::promptsWithSucceededCalls(
            messages_, prompts - PromptNumbering::countPrompts(messages_), SearchReplaceTool::toolName);
        const std::vector<Scrollback::Card>& cards = scrollback_.cards();
        for (const PromptNumbering::PromptCard& card : PromptNumbering::promptCards(cards, prompts)) {
            const ScrollbackEntry& entry = *cards[card.position];
            const auto checkpoint = stored.find(card.promptIndex);
            const std::int64_t files = checkpoint == stored.end() ? 0 : checkpoint->second.fileCount;
            points.push_back({card.promptIndex, entry.createdAt,
                              graphemePrefix(entry.body, RewindCard::previewCharacters), files,
                              files == 0 && edited.contains(card.promptIndex)});
        }
    }
    for (auto& [index, point] : stored) {
        if (std::none_of(points.begin(), points.end(),
                         [index = index](const RewindPoint& shown) { return shown.promptIndex == index; }))
            points.push_back(std::move(point));
    }
    std::stable_sort(points.begin(), points.end(), [](const RewindPoint& a, const RewindPoint& b) {
        return a.promptIndex < b.promptIndex;
    });
    return points;
}

RewindResult SessionActor::rewindToPrompt(std::int64_t target, RewindMode mode, bool resubmit) {
    // A session shown from its cached cards numbers its prompts from its conversation.
    ensureHistory();
    RewindResult result{.mode = mode, .targetPromptIndex = target};
    std::optional<std::string> targetCardId;
    withShownPromptCommittable([&](Step& step) {
        // Every prompt card is a rewind point: the prompt a turn has shown but not committed yet, and
        // the interjections typed for it, count as the prompts they are about to be.
        const std::int64_t typedWaiting = std::ranges::count_if(
            pendingInterjections_, [](const PendingUserInput& input) { return input.historyLines.empty(); });
        const std::int64_t shown = promptCount(step) + (pendingModelUserMessage_ ? 1 : 0) + typedWaiting;
        // Checked before anything stops: a refused rewind leaves the turn and its queue alone.
        if (target < 0 || target >= shown)
            throw ToolError::executionFailed(RewindCard::invalidTarget(target));
        cancelTurnTask(step, CancelReason::user);
        // They join the conversation in the order of their cards before it is cut; subagent reports
        // waiting for the turn are dropped with the queue.
        commitShownPrompt(step);
        std::erase_if(pendingInterjections_,
                      [](const PendingUserInput& input) { return !input.historyLines.empty(); });
        joinWaitingInterjections(step);
        pendingQueue_.clear();
        settleStreamedText(step);
        for (const Scrollback::Card& card : std::vector<Scrollback::Card>(scrollback_.cards())) {
            if (card->isStreaming)
                scrollback_.stopStreaming(card->id);
        }
        const std::vector<Scrollback::Card>& cards = scrollback_.cards();
        for (const PromptNumbering::PromptCard& card :
             PromptNumbering::promptCards(cards, promptCount(step))) {
            if (card.promptIndex == target) {
                targetCardId = cards[card.position]->id;
                result.promptText = cards[card.position]->body;
            }
        }
        // The typed text when the conversation holds the prompt: the card's body (and an image-only
        // message's content) adds the counts of its attachments ("[1 image]"), which the composer
        // must not get back as text.
        const std::optional<std::int64_t> ordinal = promptOrdinalInMemory(step, target);
        if (const auto position =
                ordinal ? PromptNumbering::promptPosition(messages_, *ordinal) : std::nullopt)
            result.promptText = typedText(messages_[*position]);
    });

    // The cancelled turn's closing lines land now; its tools stop writing before files are put back.
    writeHistoryLines();
    Clock& clock = *services_.clock();
    runningTurns_.waitUntilNone(clock, clock.monotonicNow() + cancelledTurnStopBound);

    if (mode != RewindMode::conversationOnly) {
        RewindRestore restore = services_.rewindSnapshots()->restoreFiles(id_, cwd_, target);
        result.revertedFiles = std::move(restore.restored);
        result.leftFiles = std::move(restore.left);
    }
    if (mode != RewindMode::filesOnly) {
        cutConversation(target, resubmit, targetCardId, result.promptText);
        refreshContextEstimate();
        result.conversationTruncated = true;
    }

    {
        Step step(*this);
        runtimeState_ = isActivated_ ? AgentRuntimeState::idle : AgentRuntimeState::inactive;
        activityLine_ = isActivated_ ? ActivityLines::ready : ActivityLines::viewingHistory;
        countMessages(step);
        ++turnEpoch_;
        publishFull(step);
    }
    if (mode != RewindMode::filesOnly)
        saveSummaryNow();
    notifyDashboard();
    Step step(*this);
    persistScrollbackCache(step, true);
    appendNotice(step, RewindCard::title,
                 RewindCard::summary(mode, target, result.revertedFiles.size(), result.leftFiles));
    return result;
}

void SessionActor::cutConversation(std::int64_t target, bool resubmit,
                                   const std::optional<std::string>& cardId, std::string& promptText) {
    // The later prompts' snapshots go before the history changes: a crash between the two then leaves
    // prompts without snapshots, never snapshots a later prompt of the same number would take over.
    whileWritable([&] { services_.rewindSnapshots()->prune(id_, cwd_, target); });
    // The file is cut, not rewritten from memory: the conversation in memory may be compacted, and the
    // lines before the prompt stay byte for byte.
    std::optional<SessionStore::HistoryCut> fileCut;
    whileWritable([&] { fileCut = services_.sessions().cutHistoryAtPrompt(id_, cwd_, target, !resubmit); });
    std::optional<std::vector<ConversationMessage>> kept;
    if (fileCut) {
        kept = ChatHistory::decode(fileCut->cut.kept, services_.clock()->now());
        if (promptText.empty())
            promptText = fileCut->cut.promptText;
    }

    Step step(*this);
    if (cardId) {
        if (const std::optional<std::size_t> position = scrollback_.index(*cardId))
            scrollback_.keepFirst(*position + (resubmit ? 0 : 1));
    } else {
        // The prompt's card is older than every card left: all of them come after it.
        scrollback_.keepFirst(0);
    }
    if (kept) {
        messages_ = std::move(*kept);
        compactedPromptCount_ = 0;
    } else if (const std::optional<std::int64_t> ordinal = promptOrdinalInMemory(step, target)) {
        // The file does not hold the prompt (its line was never written): cut the conversation in memory.
        if (const std::optional<std::size_t> position = PromptNumbering::promptPosition(messages_, *ordinal))
            messages_.resize(*position + (resubmit ? 0 : 1));
    }
    currentUserPromptIndex_ = resubmit ? target : target + 1;
}

} // namespace kestrune

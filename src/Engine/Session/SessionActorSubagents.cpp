#include "Engine/Session/SessionActor.hpp"

#include "Engine/Compaction/CompactionEngine.hpp"
#include "Engine/Context/CharacterCount.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Engine/Scrollback/CardStatus.hpp"
#include "Support/Text.hpp"
#include "Tools/Subagents/SubagentHost.hpp"

#include <utility>

namespace kestrune {

namespace {

constexpr std::size_t subagentCardBodyCharacters = 12'000;
constexpr std::size_t subagentReportCharacters = 8'000;

bool subagentCardFailed(const std::string& status) {
    return status == "failed" || status == "error";
}

bool subagentRunFailed(const std::string& status) {
    return subagentCardFailed(status) || status == "cancelled";
}

// The first `limit` characters and "\n…" when the text is longer.
std::string subagentTextCut(std::string text, std::size_t limit) {
    if (fitsCharacters(text, static_cast<std::int64_t>(limit)))
        return text;
    return graphemePrefix(text, limit) + "\n…";
}

std::string subagentLabel(const SubagentRecord& record) {
    return record.description.empty() ? record.type : record.description;
}

// Seconds from start to finish with one decimal; 0.0 without a finish or before the start.
std::string subagentElapsedSeconds(const SubagentRecord& record) {
    double seconds = 0;
    if (record.finishedAt)
        seconds = std::max(0.0, std::chrono::duration<double>(*record.finishedAt - record.startedAt).count());
    return fixedDecimal(seconds, 1);
}

ScrollbackEntry spawnedSubagentCard(const SubagentRecord& record, Date now) {
    ScrollbackEntry card;
    card.id = record.id;
    card.kind = ScrollbackEntryKind::subagent;
    card.title = subagentLabel(record);
    card.isCollapsed = true;
    card.isStreaming = true;
    card.status = record.status;
    card.createdAt = now;
    card.subagentType = record.type;
    card.activityLine = record.activityLine;
    card.isBackground = record.isBackground;
    return card;
}

} // namespace

void SessionActor::attachSubagentHost(SubagentHost& host) {
    {
        Step step(*this);
        subagentsDetached_ = false;
    }
    host.setEventHandler(id_, [weak = weak_from_this()](const SubagentEvent& event) {
        std::shared_ptr<SessionActor> self = weak.lock();
        if (!self)
            return;
        self->handleSubagentEvent(event);
        // The manager may have let the session go meanwhile, leaving this the last reference. It is
        // never released here, on the host's delivery thread: the destructor joins the turn, and a
        // turn inside spawn() waits for this very thread. The session's follow-up executor releases
        // it (the executor is held apart, as it may be the session's own).
        const std::shared_ptr<Executor> followUps = self->followUps_;
        followUps->post([self = std::move(self)] {});
    });
}

void SessionActor::detachSubagentHost(SubagentHost& host) {
    {
        Step step(*this);
        subagentsDetached_ = true;
    }
    host.setEventHandler(id_, {});
}

void SessionActor::keepWaitingInterjections() {
    {
        Step step(*this);
        joinWaitingInterjections(step);
    }
    writeHistoryLines();
}

void SessionActor::handleSubagentEvent(const SubagentEvent& event) {
    const Date now = services_.clock()->now();
    std::optional<SubagentRecord> delivered;
    {
        Step step(*this);
        if (subagentsDetached_)
            return;
        settleStreamedText(step);
        if (const auto* spawned = std::get_if<SubagentSpawned>(&event)) {
            const SubagentRecord& record = spawned->record;
            if (!scrollback_.hasSubagentCard(record.id)) {
                appendScrollback(step, spawnedSubagentCard(record, now));
                return;
            }
            scrollback_.update(record.id, [&](ScrollbackEntry& card) {
                card.title = record.description;
                card.subagentType = record.type;
                card.status = record.status;
                card.activityLine = record.activityLine;
                card.isStreaming = true;
                card.isBackground = record.isBackground;
                card.isCollapsed = true;
            });
            publishFull(step);
        } else if (const auto* progress = std::get_if<SubagentProgress>(&event)) {
            const bool found = scrollback_.update(progress->id, [&](ScrollbackEntry& card) {
                card.activityLine = progress->activityLine;
                card.isStreaming = true;
                if (!card.status || *card.status == CardStatus::pending)
                    card.status = std::string(CardStatus::running);
            });
            if (!found)
                return;
            lastStreamedEntryId_ = progress->id;
            schedulePublish(step);
        } else {
            const SubagentRecord& record = std::get<SubagentFinished>(event).record;
            const bool failed = subagentCardFailed(record.status);
            const bool found = scrollback_.update(record.id, [&](ScrollbackEntry& card) {
                card.status = record.status;
                card.activityLine = record.activityLine;
                card.isStreaming = false;
                card.isCollapsed = !failed;
                if (!record.result.empty())
                    card.body = subagentTextCut(record.result, subagentCardBodyCharacters);
            });
            if (found)
                publishFull(step);
            if (record.isBackground && record.status != SubagentRecord::killedStatus)
                delivered = record;
        }
    }
    if (delivered)
        handleSubagentCompleted(*delivered);
}

void SessionActor::handleSubagentCompleted(const SubagentRecord& record) {
    {
        Step step(*this);
        if (!wokenSubagentIds_.insert(record.id).second)
            return;
    }
    // The conversation is in memory before the report joins it, so no later load of the chat
    // history (which will hold the report) can bring it in a second time.
    ensureHistory();

    const bool failed = subagentRunFailed(record.status);
    const std::string seconds = subagentElapsedSeconds(record);
    std::string report = trimmed(record.result);
    report = report.empty() ? "(no output)" : subagentTextCut(std::move(report), subagentReportCharacters);
    const std::string label = subagentLabel(record);
    const std::string text = "Background subagent \"" + record.id + "\" (" + record.type + ": \"" + label +
                             "\") completed " + (failed ? "with failure" : "successfully") +
                             ".\nDuration: " + seconds + "s\n\n" + report;
    const std::string cardTitle = failed ? "Subagent failed" : "Subagent completed";
    const std::string cardBody = label + " · " + seconds + "s\n\n" + report;
    const Date now = services_.clock()->now();
    ConversationMessage message =
        CompactionEngine::syntheticMessage("<system-reminder>\n" + text + "\n</system-reminder>", now);
    std::vector<Json> lines{
        {{"type", "system"}, {"content", cardBody}, {"title", cardTitle}},
        {{"type", "user"},
         {"content", Json::array({{{"type", "text"}, {"text", message.content}}})},
         {"synthetic", true},
         {"subagent_completed", record.id}},
    };
    // A report that wakes a session opened only for viewing makes it live, as a prompt would: its
    // turn is shown running, not "Viewing history".
    markActivated();
    {
        Step step(*this);
        appendScrollback(step, noticeCard(cardTitle, cardBody, now));
        // The lines are written when the report joins the conversation, so they never land between
        // a reply's calls and their results. A session being let go only keeps them for its next
        // actor, which reads the report from the chat history.
        if (subagentsDetached_) {
            for (Json& line : lines)
                writeLater(step, std::move(line), "subagent report");
        } else if (turnTask_) {
            pendingInterjections_.push_back(PendingUserInput{
                .id = message.id,
                .message = std::move(message),
                .displayBody = std::string("Subagent ") + (failed ? "failed" : "completed") + ": " + label,
                .historyLines = std::move(lines),
            });
            runtimeState_ = AgentRuntimeState::working;
            activityLine_ = ActivityLines::subagentResultQueued;
        } else {
            for (Json& line : lines)
                writeLater(step, std::move(line), "subagent report");
            messages_.push_back(std::move(message));
            runtimeState_ = AgentRuntimeState::working;
            activityLine_ = ActivityLines::readingSubagentResult;
            startRunTurn(step);
        }
        publishFull(step);
    }
    writeHistoryLines();
    notifyDashboard();
}

} // namespace kestrune

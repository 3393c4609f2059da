#pragma once

#include "Engine/Commands/SlashCommandText.hpp"
#include "Engine/Compaction/SessionCompaction.hpp"
#include "Engine/Context/ConversationTokens.hpp"
#include "Engine/Demo/DemoSeed.hpp"
#include "Engine/Publishing/DashboardFields.hpp"
#include "Engine/Publishing/TurnNotificationService.hpp"
#include "Engine/Scrollback/Scrollback.hpp"
#include "Engine/Session/ChangeFeed.hpp"
#include "Engine/Session/HistoryCards.hpp"
#include "Engine/Session/HistoryTurns.hpp"
#include "Engine/Session/PublishedWindow.hpp"
#include "Engine/Session/RunningTurns.hpp"

#include "Engine/Session/PlanApproval.hpp"
#include "Engine/Session/SamplingPass.hpp"
#include "Engine/Session/SessionQueue.hpp"
#include "Engine/Session/SessionSnapshot.hpp"
#include "Engine/Session/SubmitResult.hpp"
#include "Engine/Session/TurnRun.hpp"
#include "Engine/Session/TurnTicket.hpp"
#include "Inference/InferenceProviderKind.hpp"
#include "Inference/SampleRequest.hpp"
#include "Model/Records/ComposerAttachment.hpp"

#include "Storage/ChatHistory.hpp"
#include "Storage/RewindTypes.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "Support/Task.hpp"
#include "Tools/Subagents/SubagentRecord.hpp"
#include "Tools/Todos/TodoStore.hpp"
#include "Tools/ToolContext.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrune {

class CoreServices;
class PermissionGate;
class SubagentHost;

// One open session: its conversation, its cards, its settings and its running turn, and all the
// interface learns of it (a snapshot, a change stream and notifications). The session manager
// makes one per session it opens or creates, and drops it when the session is deactivated or
// deleted; the actor has no teardown of its own.
//
// Concurrency. One private lock guards the state. Each operation holds it for one uninterrupted
// step, and never across a wait, a callback or I/O: what a step must do outside (cache and file
// writes, notifications, cancelling a task) runs after it lets go. A flow that waits (loading the
// history, a streamed reply) checks after each wait that it is still current before it writes.
// Readers never wait for the actor: `cachedSnapshot` copies a pointer under a lock of its own, and
// change streams are unbounded queues. Work the session starts for later (loading the history
// behind a cached scrollback, compaction after a load, summary saves) runs in order on its
// follow-up executor and does nothing once the actor is gone.
//
// Publishing. An operation that changes what the interface shows ends with a full change: the
// stored snapshot is rebuilt (the newest 120 cards) and observers are told. Text streamed into one
// card is gathered in place and published as one patch of that card per window: 66 ms while the
// session is observed, 250 ms otherwise, on the injected clock; a full change in the window
// absorbs the patch.
class SessionActor : public std::enable_shared_from_this<SessionActor> {
  public:
    // What a session is made with, besides the services of its agent home.
    struct Setup {
        SessionSummary summary;
        InferenceProviderKind provider = InferenceProviderKind::zori;
        // The session's own permission gate, bound to the session and its workspace.
        std::shared_ptr<PermissionGate> permissions;
        // The session's own todo list, read at activation, after each todo_write and by
        // `refreshTodosCache`; null: the one the todo tool writes for this session, held while the
        // actor lives.
        std::shared_ptr<TodoStore> todos;
        // Where the session's follow-up work runs, in order; null: a thread of the session's own,
        // there while it has follow-up work (an idle session holds none).
        std::shared_ptr<Executor> followUps;
    };

    // The model is "demo-guide" in demo mode, else "apple-intelligence" on the on-device provider,
    // else the summary's (which the demo and on-device choices also overwrite). `services` outlives
    // the actor.
    static std::shared_ptr<SessionActor> create(CoreServices& services, Setup setup);
    // Cancels a running turn and waits for its task to end.
    ~SessionActor();
    SessionActor(const SessionActor&) = delete;
    SessionActor& operator=(const SessionActor&) = delete;

    const std::string& id() const { return id_; }

    // --- Lifecycle

    // Keeps `kind` and chooses the model again (demo mode, then the on-device provider; otherwise
    // the model stays); publishes. Does not save the summary.
    void setInferenceProvider(InferenceProviderKind kind);
    // Makes the session live: model, effort and permission mode from the summary and the
    // configuration, plan mode and todos copied, then the cached scrollback when the cache still
    // matches the chat history (the history itself is loaded behind it, as follow-up work), else
    // the chat history itself, or a fresh conversation with its system line when there is none.
    // Blocks for the reads; publishes.
    void activate();
    // Before a turn: makes sure the conversation is in memory (the chat history, else a new system
    // message that is not written).
    void ensureHistory();
    // Hands the scrollback to the local cache: at once, or through the cache's debounced write.
    void persistScrollbackCache(bool immediate);
    void persistScrollbackCacheNow() { persistScrollbackCache(true); }
    // The first interaction with a session opened for viewing: activated, idle and "Ready" when it
    // was inactive, last active now. Neither publishes nor saves.
    void markActivated();
    // False also shows the session inactive and "Viewing history".
    void markViewingHistory(bool activated);
    // A session back from the trash that was in use when it was deleted: activated again, and at rest
    // in the state it showed then (a turn the delete stopped shows as cancelled, as a stopped turn
    // does). Its dates stay. Neither publishes nor saves.
    void resumeRestoredState(AgentRuntimeState shown);
    // Activated for work, not only opened for viewing.
    bool isActivated() const;
    // Copy whether plan mode is on for the session, and its todo list, into what snapshots show;
    // neither publishes.
    void refreshPlanModeCache();
    void refreshTodosCache();
    // Whether the session's folder is there, for what snapshots show; neither publishes.
    void lookForWorkspace();
    // Looks again whether the session's folder is there and publishes when that changed: a folder
    // moved or deleted while the session rests is said at once, not at its next turn.
    void noticeWorkspace();
    // The session's folder; fixed for the actor's life, read from any thread.
    const std::string& cwd() const { return cwd_; }
    // Saves the summary as it stands when the follow-up runs; a failure is logged, the summary stays
    // in memory and reaches the disk with the next save.
    void saveSummaryInBackground();

    // --- What the interface reads

    // Every card; also stored as the session's snapshot.
    std::shared_ptr<const SessionSnapshot> snapshot();
    // The snapshot last stored (null before the first); any thread, never waits for the actor.
    std::shared_ptr<const SessionSnapshot> cachedSnapshot() const;
    // Move the published window (`PublishedWindow`) and publish it; cards older than those held in
    // memory are rebuilt from the history file first, so these read it: never on the GUI thread.
    void showEarlierCards();
    void showFirstCards();
    void showLaterCards();
    void showNewestCards();
    DashboardFields dashboardFields() const;
    std::vector<QueuedPrompt> queuedPrompts() const;
    // The conversation as the model is sent it (possibly compacted; the chat history file keeps all);
    // none while only its cards are shown (`ensureHistory` loads it).
    std::vector<ConversationMessage> messages() const;

    // --- Publishing

    // A new observer: first a full change with the current generation, then every change while
    // publishing is on. Dropping the stream unsubscribes; the stream ends when the actor goes.
    Stream<SessionChange> changes();
    // On: stores a fresh snapshot and sends one full change. Off: observers hear nothing more and a
    // waiting patch is dropped; the stored snapshot keeps following every change.
    void setUIObservationEnabled(bool enabled);
    // Posts "Kestrune.sessionDashboard" (a SessionDashboardNotification) through the event bus.
    // Numbered by the agent home's one sequence, so a later actor of the session numbers higher.
    void notifyDashboard();
    // Posts the end-of-turn notification on the main thread, previewing `lastAnswerText(preview)`.
    void notifyTurnFinished(TurnNotificationService::Outcome outcome,
                            const std::optional<std::string>& preview);
    // `preferred` when not empty; else the last assistant message, else the last answer card, whose
    // trimmed text is not empty (the text as stored, sharing the message's or card's buffer); else
    // the activity line.
    SharedText lastAnswerText(const std::optional<std::string>& preferred);

    // --- Cards (each publishes when it changes something)

    // Appends (keeping the newest 2,000); hands the scrollback to the cache (debounced) while observed.
    void appendScrollback(ScrollbackEntry entry);
    // In front of the first card with id `before`, else at the end.
    void insertScrollbackEntry(ScrollbackEntry entry, const std::string& before);
    // Ends streaming; a reasoning card collapses (when asked), becomes "Thought" and keeps its time.
    void finishScrollbackEntry(const std::string& id, bool collapse);
    // Ends streaming of the card `id`.
    void stopEntryStreaming(const std::string& id);
    // The position of the first card with `id` among all cards, oldest first.
    std::optional<std::size_t> scrollbackIndex(const std::string& id) const;
    // Whether a subagent card has `id` (the subagent's id).
    bool hasSubagentCard(const std::string& id) const;

    // --- Compaction

    // Fits the conversation in memory to the model's target (always, when forced) and shows a card
    // unless the user asked; the chat history file is never rewritten. "Compacting context…" shows
    // while the engine runs, and the line it replaced returns when it ends. Does not publish unless it
    // adds a card.
    void compactNow(const CompactionRequest& request);

    // --- The turn

    // Starts `body` as the session's turn: a task of its own, not the caller's, in the turn slot
    // while it runs (snapshots then report the session running). The caller cancels a running turn
    // first.
    void startTurnTask(std::function<void(const TurnTicket&)> body);
    // Cancels the running turn with `reason` and empties the slot at once; the turn notices at its
    // next check. Never waits for it.
    void cancelTurnTask(CancelReason reason);
    // Empties the slot when `ticket` is the running turn's; false when it was cancelled or replaced.
    bool finishTurnTask(const TurnTicket& ticket);
    // Why the last cancelled turn was cancelled.
    std::optional<CancelReason> cancelReason() const;

    // One streamed reply of the turn holding `ticket`: the request goes to the router for the
    // session's provider, and every event is folded into the cards named (the round's streaming
    // answer card, and the reasoning card it may make) as it arrives. Writes no history and runs no
    // tool. Throws the stream's own error unchanged (a prompt that was too long included: the turn
    // compacts and retries), or SamplingCancelled when the turn is stopped or superseded, in which
    // case the event in hand is not applied. Cards it opened are left open for the turn to finish.
    SampleAccum sampleOnce(const SampleRequest& request, const std::string& streamingCardId,
                           const std::string& thinkingCardId, const TurnTicket& ticket);

    // --- Turnloop: submission, queue, interjections and the turn loop

    // Trims the text. Nothing to send: the first queued prompt is sent at once (mode sendNow, or a
    // running turn with a queue), else nothing happens. A "/" text without attachments is a slash
    // command. Otherwise by mode: auto starts a turn or queues the prompt behind the running one,
    // interject and sendNow go to those operations. Returns once the prompt is accepted.
    SubmitResult submit(const std::string& text, const std::vector<ComposerAttachment>& attachments,
                        SubmitMode mode);
    // Names an untitled session after the prompt; queues it behind a running turn (no card yet), else
    // shows its "You" card and makes it the prompt the next turn commits. Starts no turn.
    void startUserTurn(const std::string& text, const std::vector<ComposerAttachment>& attachments);
    // While a turn runs the prompt waits for the turn's next safe point; otherwise it starts a turn.
    SubmitResult interject(const std::string& text, const std::vector<ComposerAttachment>& attachments);
    // Runs the prompt at once, cancelling the running turn; with nothing to send, the first queued
    // prompt, taken out of the queue and sent in the same step.
    SubmitResult sendNow(const std::string& text, const std::vector<ComposerAttachment>& attachments);
    // The queued prompt `queuedId`, taken out of the queue and sent at once in the same step (the
    // others keep their order); an id not queued answers handledLocally and changes nothing.
    SubmitResult sendQueuedNow(const std::string& queuedId);
    // Cancels the running turn (its empty answer cards go; a prompt it had shown and interjections
    // waiting for it join the conversation first) and starts one that answers `input` at once.
    SubmitResult cancelForSendNow(PendingUserInput input);
    // Shows the input's "You" card (once) and makes it the prompt the next turn commits.
    void commitPendingUserMessage(const PendingUserInput& input);
    // The pending prompt joins the conversation and the chat history file, numbered, with its rewind
    // checkpoint opened; nothing when there is none.
    void beginRewindCheckpoint();
    // Waiting interjections join the conversation (and the chat history file), in order.
    void drainInterjections();
    // Queue edits publish; an unknown id changes nothing. Interjections are not in the queue.
    void removeQueuedPrompt(const std::string& id);
    void clearQueue();
    // Clamped to the queue.
    void moveQueuedPrompt(const std::string& id, std::int64_t position);
    // Ignored when the id is unknown, the version stale or the text blank; an edited prompt loses its
    // attachments.
    void editQueuedPrompt(const std::string& id, const std::string& text,
                          std::optional<std::uint64_t> expectedVersion);
    // The user's stop: the turn is cancelled, its open tool round closed, a prompt already shown
    // committed, the session idle and "Cancelled" at once. Queued prompts stay; typed interjections
    // still waiting become queued prompts at the front of the queue.
    void cancelTurn();
    // The prompt the running turn answers (rewind checkpoints and tool contexts use it).
    std::int64_t currentUserPromptIndex() const;
    // One tool call of the turn holding `ticket`, under the permission gate; never throws: every
    // failure is a result marked as an error. Records nothing; the card `cardId` (none when empty)
    // says while the user is asked.
    ToolOutcome executeToolCall(const ToolCallSpec& call, const TurnTicket& ticket,
                                const std::string& cardId = {});

    // --- Subagents (SessionActorSubagents.cpp)

    // Registers this session's handler with the host, replacing an earlier one for the session. The
    // handler holds the session weakly: a released actor hears nothing more. Subagents the host
    // already holds are not replayed.
    void attachSubagentHost(SubagentHost& host);
    // Removes the handler. An event whose handling already began finds the session detached: it
    // changes no card, and a report being delivered reaches the chat history but neither waits as
    // an interjection nor wakes a turn (the session's next actor reads it from the history).
    void detachSubagentHost(SubagentHost& host);
    // For a session being let go, once its turn stopped: the interjections still waiting for the
    // turn's next safe point (typed ones and subagent reports) join the conversation and the chat
    // history now, as the turn would have taken them in, so the session's next actor reads them
    // (once: they wait no more).
    void keepWaitingInterjections();
    // A subagent's card follows its events: made (or refreshed) when it spawns, its activity line
    // and the in-progress status on progress (a coalesced patch), its final status and report when
    // it finishes. A finished background subagent that was not killed is then delivered.
    void handleSubagentEvent(const SubagentEvent& event);
    // Delivers a finished background subagent's report, at most once per subagent: a system card,
    // and a "<system-reminder>" user message that waits for the running turn's next safe point, or
    // joins the conversation and starts a turn when the session is idle. Its two chat history lines
    // are written when it joins the conversation.
    void handleSubagentCompleted(const SubagentRecord& record);

    // --- Rename, archive and retirement (SessionActorLifecycle.cpp)

    // Both titles become `title` as given; the summary is saved (a failed save is logged and the new
    // title stays in memory). Neither publishes nor notifies: the callers refresh what they show.
    void rename(const std::string& title);
    // Saves the flag like `rename`, then publishes and posts the dashboard notification.
    void setArchived(bool archived);
    // The user's stop (`cancelTurn`), except that waiting interjections keep waiting, to be handed
    // on by `keepWaitingInterjections`; then waits, for at most `bound` on the clock, until no turn
    // body runs any more, so its last writes land before the caller moves or reopens the session.
    // True when none runs; false when one is still running at the bound.
    bool stopTurnAndWait(std::chrono::milliseconds bound);
    // A turn body still runs (a cancelled one runs until it notices).
    bool turnBodiesRunning() const;
    // From here on the session writes nothing to its folder or the local cache (history lines, summary
    // saves, scrollback), whoever still holds it: a retired session never recreates a moved folder nor
    // writes beside its successor. Waits for a write in progress to end.
    void closeWrites();
    bool writesClosed() const;

    // --- Commands: slash commands typed in the composer

    // Carries out a built-in command (or an installed skill named by the command word) and says what
    // the interface still has to do. `text` is the trimmed submission and begins with "/". Never
    // throws: a missing or bad argument leaves a usage card; most commands leave a card of what they
    // did. "/new" also starts the chat history file over, keeping the earlier one beside it.
    SubmitResult handleSlashCommand(const std::string& text);

    // --- Modes, plan approval and rewind

    // The model of the next request: the system message's identity line follows; the summary is
    // saved in the background. The id is not checked.
    void setModel(const std::string& modelId);
    // Rewrites the first system message that has an identity line for the current model, and its
    // rules (preferences, instruction files, skills) as they stand now. The history file keeps the
    // message as it was written: every turn refreshes it again.
    void refreshSystemPrompt();
    // The session's permission gate follows; publishes. Plan mode stays as it is.
    void setPermissionMode(PermissionMode mode);
    // Enters or leaves plan mode with its card; the permission mode stays as it is.
    void setPlanMode(bool on);
    // Plan enters plan mode keeping the permission mode; the others leave it (without the plan
    // card) and set their permission mode, with a "Mode" card.
    void setAgentMode(SessionAgentMode mode);
    // normal -> plan -> auto -> alwaysApprove -> normal.
    void cycleAgentMode();
    // The "Mode" card, unless the newest card already announces the mode.
    void postModeCard(SessionAgentMode mode);
    // None counts as high.
    void setEffort(std::optional<ReasoningEffort> effort);

    // A plan announced for approval: a new approval, or the next revision of the pending one when
    // the text or the flag changed (an unchanged plan publishes nothing).
    void setPendingPlanApproval(const std::string& content, bool hasPlan);
    // While plan mode is on or an approval is pending: the session's plan.md, else the workspace's,
    // becomes the pending approval when it holds a plan.
    void refreshPlanApproval();
    // Drops the pending approval without a decision; publishes when there was one.
    void dismissPlanApproval();
    // Each decision acts only when `shown` is the pending approval (or none is pending and none was
    // shown); otherwise nothing changes and the answer is `stale`. Approving leaves plan mode and
    // sends the implementation prompt; requesting changes sends the notes and stays in plan mode;
    // abandoning leaves plan mode and sends nothing.
    PlanDecision approvePlan(const std::optional<PlanApprovalShown>& shown);
    PlanDecision requestPlanChanges(const std::optional<PlanApprovalShown>& shown, const std::string& notes);
    PlanDecision abandonPlan(const std::optional<PlanApprovalShown>& shown);

    // One point per prompt card (numbered as the conversation numbers its prompts, also when old
    // cards were dropped), then the stored checkpoints without a card; ascending.
    std::vector<RewindPoint> listRewindPoints();
    // Takes the session back to prompt `target` (from 0): the files from its checkpoints, the
    // conversation (cards, memory and the chat history file cut at that prompt's line), or both.
    // `resubmit` removes the target prompt too. A target that is not a prompt of the conversation
    // throws ToolError executionFailed and changes nothing; otherwise the running turn is cancelled
    // and every waiting prompt dropped first. A failed file restore throws its error with the
    // conversation left whole.
    RewindResult rewindToPrompt(std::int64_t target, RewindMode mode, bool resubmit);

    // --- Notes, transcript and side questions (SessionActorNotes.cpp)

    // The session's summary, conversation and model, read together.
    struct CurrentSummary {
        SessionSummary summary;
        std::vector<ConversationMessage> messages;
        std::string model;
        // The prompts compaction folded away before `messages`: its first prompt is prompt n.
        std::int64_t foldedPrompts = 0;
        std::vector<TodoItem> todos;
    };

    // A local notice of the app's ("Usage", "Workflow", …): a system card; publishes.
    void appendNoteCard(std::string title, std::string body);
    // The answer to a side question: a system card "BTW" with the question and the answer; publishes.
    void appendBtwCard(const std::string& question, const std::string& answer);
    // The recent conversation as plain text for a side question: see `recentTranscript`.
    std::string transcriptText(std::size_t maxCharacters) const;
    CurrentSummary currentSummary() const;

    // --- Demo sessions (SessionActorDemo.cpp)

    // Fills the session as a showcase: the demo model; the seed's title, pin and archive state; at
    // least 8 messages (6 chat) counted; last active now; activated unless archived; the demo system
    // message in an empty conversation (messages it has stay); the pack's scripted cards in place of
    // every card; the pack's todos (a pack without todos leaves them); the demo plan parked for
    // approval at revision 1 in plan mode (plan review), else no approval; the seed's state and
    // activity ("Archived" when archived). Publishes, writes the cache at once, saves the summary.
    // The chat history file is not written.
    void seedDemoSession(const DemoSeed& seed);
    // For a session opened while demo mode is on (off: nothing): seeds a session without cards;
    // one with cards keeps them, its title, pin and archive state (the user may have changed them),
    // and takes a larger context estimate. Only a session not yet seeded by this actor (read back
    // from disk, where the scripted state is not kept) takes the seed's state and activity, unless
    // a turn runs: a session the user ran, or one opened again, keeps the state it has.
    void seedShowcaseSession(const DemoSeed& seed);
    // Last active `minutes` before now; saves the summary and publishes.
    void backdateActivity(double minutes);

  private:
    static constexpr std::chrono::milliseconds observedPublishDelay{66};
    static constexpr std::chrono::milliseconds unobservedPublishDelay{250};

    // One uninterrupted step on the actor: holds the lock. Work handed to `later` runs, in order,
    // once the lock is released; a private method that takes a Step runs under the lock.
    class Step {
      public:
        explicit Step(const SessionActor& actor);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        void later(std::function<void()> work);

      private:
        std::unique_lock<std::mutex> lock_;
        std::vector<std::function<void()>> later_;
    };

    SessionActor(CoreServices& services, Setup setup, bool demoMode);

    void chooseModel(bool demoMode, bool keepModel);
    // Runs `work` on the follow-up executor once the step ends, while the actor lives.
    void followUp(Step& step, std::function<void(SessionActor&)> work);

    // The facts of a tool call made now: plan mode as the store says (the cached flag follows it)
    // (SessionActorToolCall.cpp).
    ToolContext toolContext();

    // History (SessionActorHistory.cpp).
    void hydrateHistory();
    // A session only viewed shows its history's newest cards, read a turn at a time, and loads its
    // conversation only when a turn or a command needs it (`ensureHistory`). False when the
    // conversation is to be loaded now: the session is activated or has it already, or the history is
    // empty, unreadable or ends in a round of calls left unanswered.
    bool showHistoryWithoutConversation();
    std::filesystem::path historyFile() const;
    // A conversation just loaded whose last reply has calls without results (the program stopped
    // between a call and its result) gets an interrupted result for each, in memory and in the file.
    void answerInterruptedCalls(Step& step);
    void loadHistoryWithCompaction();
    // Compaction after a load, then a full change and the cache.
    void compactLoadedHistory(bool immediateCache);
    bool turnStarted(const Step&) const;
    void showLoadedState(Step& step);
    ConversationMessage freshSystemMessage(const std::string& modelId) const;
    // One chat history line; a failed write is logged and the conversation goes on in memory.
    void writeHistoryLine(const Json& line) const;
    void persistScrollbackCache(Step& step, bool immediate);

    // Read models (SessionActor.cpp).
    // The published window's cards, or (`whole`) every card held and the window's place among them.
    std::shared_ptr<const SessionSnapshot> makeSnapshot(const Step& step, bool whole = false) const;
    // SessionActorWindow.cpp.
    void moveWindow(const std::function<void(PublishedWindow&, std::size_t total)>& move);
    PublishedWindow::Range shownRange(const Step&) const;
    std::size_t promptsBefore(const Step&, std::size_t place) const;
    DashboardFields dashboardFields(const Step& step) const;
    std::vector<QueuedPrompt> queuedPrompts(const Step&) const;
    AgentRuntimeState shownState(const Step&) const;
    std::string shownActivityLine(const Step&) const;

    // Publishing (SessionActorPublishing.cpp).
    void publishFull(Step& step);
    void schedulePublish(Step& step);
    void flushStreamPatch(std::uint64_t window);
    void publishStreamPatch(Step& step);
    void refreshSnapshot(Step& step, const Scrollback::Card& entry);
    void cancelPublishFlush(Step& step);
    SharedText lastAnswerText(Step& step, const std::optional<std::string>& preferred);

    // Cards (SessionActorCards.cpp). Gathered streamed text is settled into its cards first.
    void settleStreamedText(Step& step);
    void appendScrollback(Step& step, ScrollbackEntry entry);
    // Appended and cached but not published: for a step that changes more before it publishes, so no
    // reader of the stored snapshot sees the card without the rest (a prompt without its turn).
    void placeCard(Step& step, ScrollbackEntry entry);
    // Queues a "card" line for the card with `id` when it shows something: a card no message of the
    // conversation makes again (an error, an answer cut short) comes back on a reload.
    void keepCard(Step& step, const std::string& id);
    // Keeps a pass's thought (folded, as finished) and then its answer, as they stand.
    void keepPassCards(Step& step, const std::string& thinkingId, const std::string& answerId);
    // Queues the "turn" line of how the prompt's turn ended; a stopped or interrupted turn also shows
    // its note under what it made, here and after a reload.
    void recordTurnEnd(Step& step, TurnEnd end);
    // How a recorded reply ended, as far as its notes tell.
    struct ReplyEnd {
        // The finish reason of a reply the server cut short.
        std::optional<std::string> cutShortBy;
        // Nothing was recorded.
        bool empty = false;
        // The answer is the model's refusal.
        bool refused = false;
        std::size_t unreadableChunks = 0;
    };
    // Says under a recorded reply that it is a refusal, that the server cut it short and why, that
    // parts of it could not be read, or that the model returned nothing at all; kept in the history
    // file (SessionActorReplyNotes.cpp).
    void noteReplyEnd(Step& step, const ReplyEnd& end, Date now);
    // A pass that ended without its answer (stopped by the user, or cut off by an error): what its
    // answer card showed and a note of how it ended join the conversation and the history, so that the
    // next prompt is read as a new one, not as this one asked again.
    void keepCutReply(Step& step, const std::string& answerCardId, bool stoppedByUser, Date now);
    // The cards of a run's pass that an error ended before its answer, and its cut reply, written before
    // the run's end shows, so the file never lags the conversation; nothing for a superseded run.
    void keepCutPass(TurnRun& run, Date now);
    // Queues "streamed" lines for the text the pass's cards gathered, at most once a second: a program
    // killed mid-answer still shows what had streamed. True when it queued any.
    bool queueStreamedText(Step& step, Date now);
    // The summary's message counts, from the conversation as it stands.
    void countMessages(Step& step);
    // The same for a conversation just loaded, whose stored summary may not have counted all of it.
    void countLoadedMessages(Step& step);
    // The cards of the conversation, with the `kept` cards of the history file among them.
    void rebuildScrollback(Step& step, std::span<const PlacedScrollbackEntry> kept);
    // The history file's conversation and kept cards; lines without a date are dated now.
    ChatHistory::Contents loadHistoryContents() const;

    // The turn (SessionActorTurn.cpp).
    bool isCurrent(const Step&, const TurnTicket& ticket) const;
    void applySampleEffect(Step& step, SamplingPass::Effect effect);
    void endPass(std::uint64_t pass);

    // Turnloop (SessionActorSubmit.cpp, SessionActorTurnLoop.cpp, SessionActorToolRound.cpp,
    // SessionActorToolCall.cpp, SessionActorHistoryLines.cpp).
    // A prompt's rewind checkpoint.
    struct PromptCheckpoint {
        std::int64_t promptIndex = 0;
        std::string promptText;
    };
    struct UnwrittenLine {
        Json line;
        // What is lost when the write fails: "prompt", "assistant turn", ...
        std::string what;
        // Set on the first line of a new conversation: the chat history starts over with it, at this
        // time, after every line queued before it.
        std::optional<Date> startsHistoryAt;
        // Set on a prompt's line: its checkpoint opens just before the line is written, so it never
        // lands ahead of a history started over before it.
        std::optional<PromptCheckpoint> opensCheckpoint;
    };
    // What a stop does with the typed interjections still waiting for the stopped turn.
    enum class WaitingInterjections {
        // They become queued prompts at the front of the queue: the user's stop.
        requeue,
        // They keep waiting, to be handed on: a session being let go.
        keep,
    };
    // These two publish nothing: the caller's step publishes once the turn's state goes with the prompt.
    void startUserTurn(Step& step, BuiltUserMessage built, const std::string& text, bool hasAttachments);
    void commitPendingUserMessage(Step& step, const PendingUserInput& input);
    SubmitResult cancelForSendNow(Step& step, PendingUserInput input);
    // Sends what `take` takes out (in the step that sends it), cancelling the running turn; nothing
    // taken: handledLocally.
    SubmitResult sendTakenNow(const std::function<std::optional<PendingUserInput>(Step&)>& take);
    void cancelTurn(Step& step, WaitingInterjections waiting);
    // Runs `work` in one step in which a prompt shown but not yet committed can join the conversation:
    // when one waits and the conversation is not in memory (cards shown from the cache), the history is
    // loaded first.
    void withShownPromptCommittable(const std::function<void(Step&)>& work);
    // The prompt shown but not yet committed (its "You" card is up) joins the conversation and the chat
    // history file, numbered, with its rewind checkpoint; nothing when none waits.
    void commitShownPrompt(Step& step);
    // Typed interjections still waiting become queued prompts at the front of the queue, in order, and
    // their cards go, as a queued prompt shows none until it is sent. Subagent reports keep waiting.
    void requeueWaitingInterjections(Step& step);
    // Interjections still waiting (typed ones and subagent reports) join the conversation and the chat
    // history, in order. False when none waited.
    bool joinWaitingInterjections(Step& step);
    void drainInterjections(Step& step);
    // Starts the turn loop as the session's turn.
    void startRunTurn(Step& step);
    void startTurnTask(Step& step, std::function<void(const TurnTicket&)> body);
    void cancelTurnTask(Step& step, CancelReason reason);
    // Every card stops streaming; the empty answer cards go (only a last, streaming one unless
    // `dropEveryEmptyAnswer`).
    void settleCardsOfCancelledTurn(Step& step, bool dropEveryEmptyAnswer);
    // Null ticket: commits whatever is pending; else only while the ticket is current.
    void beginRewindCheckpoint(const TurnTicket* ticket);
    // Queues a chat history line; lines reach the file in the order they were queued, by
    // `writeHistoryLines` after the step.
    void writeLater(Step& step, Json line, std::string what,
                    std::optional<PromptCheckpoint> opensCheckpoint = std::nullopt);
    // Queues the start of a new chat history with `firstLine`: the lines queued before it still reach
    // the old file, those queued after it the new one.
    void startHistoryLater(Step& step, Json firstLine, Date now);
    // Under the history writer: the old history kept aside, the new one begun, the old prompts' file
    // snapshots pruned. A failure is logged; the conversation goes on in memory.
    void startHistoryOver(const Json& firstLine, Date now);
    // Writes the queued lines; a line that fails shows an error card.
    void writeHistoryLines();

    // The turn loop (SessionActorTurn.cpp; failures in SessionActorSamplingFailure.cpp).
    void runTurn(const TurnTicket& ticket);
    bool beginRun(TurnRun& run);
    // The round's reply; none when the run ended (cancelled, failed, superseded).
    std::optional<SampleAccum> sampleRound(TurnRun& run);
    std::optional<SampleAccum> afterSamplingError(TurnRun& run, std::exception_ptr error,
                                                  const SampleRequest& request);
    void failTurn(TurnRun& run, const std::string& description, bool afterRetry);
    void endCancelledPass(TurnRun& run);
    // The reply into the conversation and the file; its calls (none: the prompt is answered), or
    // nothing when the run was superseded.
    std::optional<std::vector<ToolCallSpec>> recordReply(TurnRun& run, SampleAccum accum);
    // False when the run was superseded.
    bool runToolRound(TurnRun& run, const std::vector<ToolCallSpec>& calls);
    // True when a queued prompt continues in the run.
    bool endPrompt(TurnRun& run);
    // Under Apple Intelligence the tool instructions join the system message of the request.
    static std::vector<ConversationMessage>
    withAppleToolInstructions(std::vector<ConversationMessage> messages,
                              const std::vector<ToolDefinition>& appleTools, Date now);
    // Leaves "Compacting context…" on the activity line for the turn's next step when it ran.
    void compactForTurn(const CompactionRequest& request, const TurnTicket& ticket);
    // Compaction for the turn holding `ticket`, or for no turn (null). The estimate comes from the counts
    // kept with the conversation; the engine runs outside the lock on a copy, whose result replaces the
    // conversation only while the conversation still begins with that copy (messages that joined it
    // meanwhile, such as a tool round's results, follow the compacted part). Returns the estimate before.
    std::int64_t compactConversation(const CompactionRequest& request, const TurnTicket* ticket);
    // Brings the kept token counts up to the whole conversation, counting outside the lock only the
    // messages they lack, then runs `then` in the step in which they cover it.
    void withConversationEstimate(const std::function<void(Step&)>& then);
    // `contextTokensEstimate_` from the kept counts.
    void refreshContextEstimate();

    // Tool rounds.
    // Each outcome with the card that shows its call (`cardIds`, by the same positions; "" for none).
    void recordToolOutcomes(Step& step, const std::vector<ToolOutcome>& outcomes,
                            const std::vector<std::string>& cardIds);
    // The cancelled turn's open round: the results that came back, then a cancelled result for each
    // call still running.
    void closeOpenToolRound(Step& step);
    void showToolOutcome(Step& step, const ToolOutcome& outcome, const std::string& cardId);
    // The word on a running call's tool card, from the thread that runs the call.
    void showToolStatus(const std::string& cardId, std::string_view status);
    void showSubagentOutcome(Step& step, const ToolOutcome& outcome, const std::string& cardId);

    // Rename, archive and retirement (SessionActorLifecycle.cpp).
    // Runs `write` unless writes are closed; a closing waits for it. False when closed.
    bool whileWritable(const std::function<void()>& write) const;
    // Saves the summary as it stands unless writes are closed; a failure is logged. Saves run one at a
    // time and each copies the summary once its turn comes, so the file never ends older than memory.
    void saveSummaryNow();
    // Applies `change` to the summary in one step, then saves it like `saveSummaryNow`.
    void changeSummary(const std::function<void(SessionSummary&)>& change);

    // Commands (SessionActorSlashCommands.cpp; the workflow, research, goal and loop commands in
    // SessionActorToolStoreCommands.cpp). Each runs as separate steps around the operations it calls.
    SubmitResult runBuiltInCommand(std::string_view name, const std::string& argument);
    SubmitResult runSkillCommand(const SlashCommandText& typed);
    // After the prompt's card or queue entry (startUserTurn), as every prompt run in auto mode goes on:
    // working, a turn unless one runs, published, the dashboard told once the step ends.
    SubmitResult runStartedPrompt(Step& step);
    // A command card (a notice card, or an error card), appended and published.
    void addCommandCard(std::string title, std::string body,
                        ScrollbackEntryKind kind = ScrollbackEntryKind::system);
    void startFreshConversation();
    void modelCommand(const std::string& modelId);
    void effortCommand(const std::string& word);
    // `mode` unless it is already on (and plan mode off), else normal.
    void toggleAgentMode(SessionAgentMode mode);
    void compactCommand(const std::string& focus);
    void sessionInfoCommand();
    SubmitResult imagineCommand(const std::string& description, bool video);
    void rememberCommand(const std::string& note);
    void memoryCommand();
    void viewPlanCommand();
    SubmitResult workflowCommand(const std::string& name);
    SubmitResult deepResearchCommand(const std::string& query);
    void goalCommand(const std::string& argument);
    void loopCommand(const std::string& argument);

    // Modes, plan approval and rewind (SessionActorModes.cpp, SessionActorPlanApproval.cpp,
    // SessionActorRewind.cpp).
    // The identity line only, unless `rules` (a SystemPromptBuilder::rulesText) are given.
    void refreshSystemPrompt(Step& step, std::optional<std::string_view> rules = std::nullopt);
    void postModeCard(Step& step, SessionAgentMode mode);
    void settlePlanWaitLine(const Step& step);
    void appendNotice(Step& step, std::string_view title, std::string body);
    // Prompts of the whole conversation: those compaction folded away and those in memory.
    std::int64_t promptCount(const Step&) const;
    // Where `target` stands in `messages_`: its prompt ordinal there, none when compacted away.
    std::optional<std::int64_t> promptOrdinalInMemory(const Step& step, std::int64_t target) const;
    // Cuts cards, memory and the chat history file at prompt `target` (its card `cardId`); fills an
    // empty `promptText` from the file.
    void cutConversation(std::int64_t target, bool resubmit, const std::optional<std::string>& cardId,
                         std::string& promptText);

    CoreServices& services_;
    const std::string id_;
    const std::string cwd_;
    const std::shared_ptr<PermissionGate> permissions_;
    // Held while the actor lives: the session's todo list and its active rewind prompt go with the
    // last actor of the session.
    const std::shared_ptr<TodoStore> todos_;
    const std::shared_ptr<void> rewindHold_;
    const std::shared_ptr<Executor> followUps_;

    mutable std::mutex mutex_;
    InferenceProviderKind inferenceProvider_;
    // The conversation as sent to the model, system message first.
    std::vector<ConversationMessage> messages_;
    // The token count of each message of `messages_`, so an estimate counts only what is new.
    ConversationTokens conversationTokens_;
    SessionSummary summary_;
    std::string model_;
    // None until activation.
    std::optional<ReasoningEffort> effort_;
    PermissionMode permissionMode_ = PermissionMode::ask;
    AgentRuntimeState runtimeState_ = AgentRuntimeState::idle;
    std::string activityLine_;
    Scrollback scrollback_;
    PublishedWindow window_;
    // The window's cards older than `scrollback_`'s, while it shows any.
    HistoryCards historyCards_;
    // Where the history file's turns stand, as last read: the cards older than `scrollback_`'s are
    // rebuilt from the turns that hold them.
    std::optional<HistoryTurns> historyTurns_;
    std::int64_t contextTokensEstimate_ = 0;
    bool cachedPlanModeActive_ = false;
    std::vector<TodoItem> cachedTodos_;
    bool workspaceMissing_ = false;
    // The cards came from the local cache or a pass over the history file, and the conversation has not
    // been loaded behind them yet.
    bool scrollbackFromCache_ = false;
    // The last card the cache gave: the cards after it were added while the history loaded.
    std::string lastCachedCardId_;
    // Activated for work, not only opened for viewing.
    bool isActivated_ = false;
    // The showcase's scripted state was given to this actor (seeded, or refreshed once after a load).
    bool showcaseStateGiven_ = false;
    std::vector<PendingUserInput> pendingQueue_;
    // The prompt the next turn commits, not yet in `messages_` nor in the chat history file.
    std::optional<PendingModelUserMessage> pendingModelUserMessage_;
    std::int64_t turnEpoch_ = 0;
    std::optional<PendingPlanApproval> pendingPlanApproval_;

    // Rename, archive and retirement: the turn bodies still running (before the tasks that run them),
    // and whether the session may still write; the flag is guarded by the gate, not the step lock.
    RunningTurns runningTurns_;
    mutable std::shared_mutex writeGate_;
    bool writesOpen_ = true;
    // Held across one summary save, from the copy to the write.
    std::mutex summarySaveMutex_;

    // Modes, plan approval and rewind: prompts of the conversation that compaction folded into its
    // summary, so prompt numbers stay those of the chat history file. Counts only while `messages_`
    // holds a compaction summary.
    std::int64_t compactedPromptCount_ = 0;

    ChangeFeed feed_;
    bool uiObservationEnabled_ = false;
    // A streamed update waits for its coalesced patch.
    bool publishPending_ = false;
    // The timer of the open coalescing window, and the window's number, so a timer that fires after
    // its window was closed does nothing.
    std::shared_ptr<ClockTimer> publishFlush_;
    std::uint64_t flushWindow_ = 0;
    // The card the coalesced patch sends.
    std::optional<std::string> lastStreamedEntryId_;

    // The reply streaming in, and its number.
    std::optional<SamplingPass> pass_;
    std::uint64_t passNumber_ = 0;

    // Turnloop state.
    // Interjections waiting for the running turn's next safe point.
    std::vector<PendingUserInput> pendingInterjections_;
    std::int64_t currentUserPromptIndex_ = 0;
    std::optional<OpenToolRound> openToolRound_;
    // Chat history lines in conversation order, not yet written.
    std::deque<UnwrittenLine> unwrittenLines_;
    // Held while the queued lines are written, so they reach the file in order.
    std::mutex historyWriteMutex_;
    // A line could not be written and the user was told; cleared by the next line written.
    bool unsavedShown_ = false;
    // A line of the turn on record was not written: the turn's end is stored as interrupted. Cleared
    // once a prompt or a turn's end is written.
    bool turnLineLost_ = false;

    // Subagents whose report has been delivered into the conversation; never shrinks.
    std::unordered_set<std::string> wokenSubagentIds_;
    // The session manager let go of the session: subagent events no longer reach it.
    bool subagentsDetached_ = false;

    // The running turn's task, or null.
    std::shared_ptr<Task> turnTask_;
    // Starts anew whenever a turn starts or is cancelled.
    std::uint64_t turnGeneration_ = 0;
    std::optional<CancelReason> cancelReason_;
    // Every turn task not yet reaped. Last: destruction stops and joins them before the state they use.
    std::vector<std::shared_ptr<Task>> turnTasks_;
};

} // namespace kestrune

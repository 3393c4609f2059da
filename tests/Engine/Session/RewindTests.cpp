/*
 * Checks that rewinding a session to an earlier prompt keeps four things in step: the conversation
 * in memory, the cards on screen, the history file and the stored file checkpoints. Most tests
 * build a session from a hand-written history and snapshot store, load it through the actor, call
 * rewindToPrompt and compare each part with what the fixture recorded while building. Two tests
 * drive turns through a scripted model instead, and the last two call the card numbering and the
 * history cut directly. Prompt indexes count from zero, while the notices shown to the user count
 * from one.
 */
#include "Engine/Session/PromptNumbering.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Engine/Session/TurnTestSupport.hpp"
#include "Model/Records/ToolError.hpp"
#include "Storage/ChatHistory.hpp"
#include "Support/Files.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

namespace fs = std::filesystem;

// The newline is part of the result, so concatenated lines form a complete history file and a
// prefix of that text ends exactly on a line boundary, which the byte-for-byte comparisons rely
// on.
std::string rewindHistoryLine(std::string_view type, const std::string& content) {
    return Json{{"type", type}, {"content", content}}.dump() + "\n";
}

// A session whose prompts edited files in a temporary workspace, as its turns would have left it: one
// checkpoint per prompt holding the files as they were before the prompt first wrote them, and the
// chat history of a system line, then each prompt and its answer. Prompt i sets notes.txt to "v<i+1>";
// prompt 1 also creates new.txt.
struct RewindSession {
    // Declaration order matters here: summary is made by home, id refers into summary, and
    // workspace and history are computed from the members above them. Because id is a reference, a
    // copy of this struct would still refer to the original's summary.
    SessionHome home;
    SessionSummary summary;
    const std::string& id = summary.info.id;
    fs::path workspace = home.workspace;
    fs::path history = home.sessionFile(summary, "chat_history.jsonl");
    // The history file after each line, so a test can check a cut byte for byte.
    std::vector<std::string> linesSoFar;
    std::shared_ptr<SessionActor> actor;

    // `compactOnLoad`: a model with a small window, so loading compacts the conversation in memory.
    explicit RewindSession(int prompts = 3, std::size_t answerLength = 20, bool compactOnLoad = false)
        : summary(home.newSession(compactOnLoad ? "zori-custom" : "zori-4")) {
        // The threshold has to be on disk and reloaded before the actor is activated further down,
        // since it is the loading itself that compacts.
        if (compactOnLoad) {
            writeFileAtomically(home.services.paths().configFile(),
                                "[session]\nauto_compact_threshold_percent = 50\n");
            home.services.config().reload();
        }
        // Written before the first beginPrompt, so checkpoint 0 has "v0" as the earlier content of
        // notes.txt.
        writeFileAtomically(workspace / "notes.txt", "v0");
        std::string text = rewindHistoryLine("system", "You are Zori.");
        // Index 0 holds the system line alone, index 1 + 2i ends with prompt i, and index 2 + 2i
        // ends with its answer. For prompt 1, index 3 keeps the prompt itself and index 2 stops
        // after answer 0.
        linesSoFar.push_back(text);
        RewindSnapshotStore& snapshots = *home.services.rewindSnapshots();
        for (int i = 0; i < prompts; ++i) {
            snapshots.beginPrompt(id, workspace.string(), i, prompt(i));
            // Only the first three prompts touch files, so notes.txt ends at "v3" even in a
            // session of 40 prompts, and rewinding to prompt 1 concerns the same two files at
            // either length.
            if (i < 3) {
                edit("notes.txt", "v" + std::to_string(i + 1));
                if (i == 1)
                    edit("new.txt", "created");
            }
            text += rewindHistoryLine("user", prompt(i));
            linesSoFar.push_back(text);
            text += rewindHistoryLine("assistant",
                                      "answer " + std::to_string(i) + std::string(answerLength, '.'));
            linesSoFar.push_back(text);
        }
        // The history must be in place before activation, because the actor builds its
        // conversation from this file.
        writeFileAtomically(history, text);
        actor = home.activated(summary);
        home.followUps->runPending();
    }

    static std::string prompt(int i) { return "prompt " + std::to_string(i); }

    // Goes through the store in three steps whose order matters: the old content is captured, the
    // file is written, then the write is recorded against the file as it now stands. Writing first
    // would put the new content in the checkpoint. The edit belongs to the prompt most recently
    // begun.
    void edit(const std::string& name, const std::string& content) {
        home.services.rewindSnapshots()->snapshotBeforeWrite(id, workspace.string(),
                                                             (workspace / name).string());
        writeFileAtomically(workspace / name, content);
        home.services.rewindSnapshots()->recordWrite(id, JudgedPlace(workspace / name));
    }

    // The history file as it stands after prompt `index`'s line (its answer not included).
    std::string historyThroughPrompt(int index) const { return linesSoFar[1 + 2 * index]; }

    // A missing file reads as "<missing>" and an empty one as "", so a test can tell a file that
    // was removed from one that was emptied.
    std::string file(const std::string& name) const {
        return readFileIfExists(workspace / name).value_or("<missing>");
    }
    // Reads the conversation in memory, not the file. After compaction it can be shorter than the
    // history, since messages that do not count as prompts, such as the summary, are passed over.
    std::vector<std::string> prompts() const {
        std::vector<std::string> texts;
        for (const ConversationMessage& message : actor->messages()) {
            if (PromptNumbering::isPrompt(message))
                texts.push_back(message.content);
        }
        return texts;
    }
    std::vector<std::string> userCards() const {
        std::vector<std::string> bodies;
        // Held: a range-for over a temporary's member outlives the temporary.
        const auto snapshot = actor->snapshot();
        for (const Scrollback::Card& card : snapshot->scrollback) {
            if (card->kind == ScrollbackEntryKind::user)
                bodies.push_back(card->body);
        }
        return bodies;
    }
    // Asks the store directly. The actor's listRewindPoints also reports prompts known only from
    // their cards, which would hide whether a checkpoint was really dropped.
    std::vector<std::int64_t> checkpoints() const {
        std::vector<std::int64_t> indexes;
        for (const RewindPoint& point : home.services.rewindSnapshots()->listPoints(id, workspace.string()))
            indexes.push_back(point.promptIndex);
        return indexes;
    }
    // Needs at least one card in the scrollback. The card is held by value because the snapshot it
    // comes from is a temporary that ends with that statement.
    std::string lastCard() const {
        const Scrollback::Card card = actor->snapshot()->scrollback.back();
        return card->title + ": " + card->body;
    }
};

// Rewinds to the middle prompt, so there is something both to keep and to drop. Without resubmit
// the target prompt stays as the last message; with resubmit it is cut too, ready to be sent
// again. Its checkpoint stays in both cases, which is why the resubmit rows expect one prompt but
// checkpoints 0 and 1. A files-only rewind drops neither messages nor checkpoints.
TEST(Rewind, AllConversationOnlyAndFilesOnlyOverThreePrompts) {
    struct Case {
        RewindMode mode;
        bool resubmit;
        std::vector<std::string> prompts;
        std::string notes, newFile;
        std::vector<std::int64_t> checkpoints;
        // The number in the text is the target plus one: target 1 reads "prompt 2". The two files
        // are notes.txt, going from "v3" back to "v1", and new.txt, which did not exist before
        // prompt 1 and so is removed.
        std::string card;
    } cases[] = {
        {RewindMode::all,
         false,
         {"prompt 0", "prompt 1"},
         "v1",
         "<missing>",
         {0, 1},
         "Rewind: Rewound to prompt 2 (chat + 2 files)."},
        {RewindMode::all,
         true,
         {"prompt 0"},
         "v1",
         "<missing>",
         {0, 1},
         "Rewind: Rewound to prompt 2 (chat + 2 files)."},
        {RewindMode::conversationOnly,
         false,
         {"prompt 0", "prompt 1"},
         "v3",
         "created",
         {0, 1},
         "Rewind: Rewound conversation to prompt 2."},
        {RewindMode::conversationOnly,
         true,
         {"prompt 0"},
         "v3",
         "created",
         {0, 1},
         "Rewind: Rewound conversation to prompt 2."},
        {RewindMode::filesOnly,
         false,
         {"prompt 0", "prompt 1", "prompt 2"},
         "v1",
         "<missing>",
         {0, 1, 2},
         "Rewind: Restored 2 files to prompt 2."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(test.mode) << (test.resubmit ? ", resubmit" : ""));
        // A new session for each case, since a rewind changes files, history and checkpoints that
        // the next case would otherwise start from.
        RewindSession session;
        const std::string wholeHistory = readFileIfExists(session.history).value();
        const std::int64_t epoch = session.actor->snapshot()->turnEpoch;

        const RewindResult result = session.actor->rewindToPrompt(1, test.mode, test.resubmit);

        EXPECT_EQ(result.mode, test.mode);
        EXPECT_EQ(result.targetPromptIndex, 1);
        // The text of the target prompt comes back in every mode, including files-only, where
        // nothing is cut from the conversation.
        EXPECT_EQ(result.promptText, "prompt 1");
        EXPECT_EQ(result.conversationTruncated, test.mode != RewindMode::filesOnly);
        EXPECT_EQ(result.revertedFiles.size(), test.mode == RewindMode::conversationOnly ? 0u : 2u);
        EXPECT_EQ(session.prompts(), test.prompts);
        // The same expected list serves the messages and the user cards, so a rewind that cut one
        // and not the other fails here.
        EXPECT_EQ(session.userCards(), test.prompts);
        EXPECT_EQ(session.file("notes.txt"), test.notes);
        EXPECT_EQ(session.file("new.txt"), test.newFile);
        EXPECT_EQ(session.checkpoints(), test.checkpoints);
        EXPECT_EQ(session.lastCard(), test.card);
        EXPECT_EQ(readFileIfExists(session.history).value(),
                  test.mode == RewindMode::filesOnly
                      ? wholeHistory
                      : (test.resubmit ? session.linesSoFar[2] : session.historyThroughPrompt(1)));
        if (test.mode != RewindMode::filesOnly && !test.resubmit) {
            EXPECT_EQ(session.actor->messages().back().content, "prompt 1") << "the kept prompt has no reply";
        }
        const auto snapshot = session.actor->snapshot();
        // The epoch moves on by exactly one for each accepted rewind, files-only included; the
        // refused targets in a later test must leave it alone.
        EXPECT_EQ(snapshot->turnEpoch, epoch + 1);
        EXPECT_EQ(snapshot->activityLine, "Ready");
        EXPECT_EQ(snapshot->state, AgentRuntimeState::idle);
    }
}

TEST(Rewind, AfterCompactionTheHistoryFileIsCutNeverRewrittenFromTheCompactedConversation) {
    // Forty answers of 8,000 characters make the conversation large enough to be compacted on
    // loading. The two assertions below confirm that it was, since otherwise the rest would pass
    // without testing anything about compaction.
    RewindSession session(40, 8'000, true);
    ASSERT_TRUE(PromptNumbering::holdsCompactionSummary(session.actor->messages()));
    ASSERT_LT(session.prompts().size(), 40u) << "older prompts are folded into the summary";

    // All 40 points are still listed under their original numbers, although the conversation in
    // memory no longer holds every prompt.
    const std::vector<RewindPoint> points = session.actor->listRewindPoints();
    ASSERT_EQ(points.size(), 40u);
    for (std::int64_t i = 0; i < 40; ++i) {
        EXPECT_EQ(points[i].promptIndex, i);
        EXPECT_EQ(points[i].userPreview, RewindSession::prompt(static_cast<int>(i)));
    }

    // A prompt that is still in memory: the file keeps every older line.
    session.actor->rewindToPrompt(38, RewindMode::conversationOnly, false);
    EXPECT_EQ(readFileIfExists(session.history).value(), session.historyThroughPrompt(38));
    // Prompts 0 to 38 make 39, more than memory could hold after folding, so the cut brings the
    // folded prompts back into the conversation as well as keeping them in the file.
    EXPECT_EQ(session.prompts().size(), 39u);
    EXPECT_EQ(session.prompts().back(), "prompt 38");

    // A prompt that compaction folded away: still found, by the same number.
    const RewindResult result = session.actor->rewindToPrompt(1, RewindMode::all, false);
    EXPECT_EQ(result.promptText, "prompt 1");
    EXPECT_EQ(readFileIfExists(session.history).value(), session.historyThroughPrompt(1));
    EXPECT_EQ(session.prompts(), (std::vector<std::string>{"prompt 0", "prompt 1"}));
    EXPECT_EQ(session.userCards(), (std::vector<std::string>{"prompt 0", "prompt 1"}));
    // The earlier conversation-only rewind to prompt 38 left the checkpoints of prompts 1 and 2 in
    // place, so this second rewind can still take notes.txt from "v3" to "v1".
    EXPECT_EQ(session.file("notes.txt"), "v1");
    EXPECT_EQ(session.checkpoints(), (std::vector<std::int64_t>{0, 1}));
}

// A target is checked before anything is stopped or cut. The turn in progress is the most easily
// disturbed witness: if the actor cancelled first and validated afterwards, the task below would
// end and isRunning would be false.
TEST(Rewind, ARefusedTargetChangesNothingNotEvenTheRunningTurn) {
    RewindSession session;
    OneShot<bool> stopped;
    session.actor->startTurnTask([&](const TurnTicket& ticket) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The predicate is constantly false and nobody notifies, so this wait ends only when the
        // ticket's stop is requested. The task captures `stopped` by reference, so that object has
        // to outlive it.
        never.wait(lock, ticket.stop, [] { return false; });
        stopped.resume(true);
    });
    const auto before = session.actor->snapshot();
    const std::string wholeHistory = readFileIfExists(session.history).value();

    // With three prompts the valid targets are 0 to 2: -1 lies just below, 3 just above and 99 far
    // outside. The error text gives the zero-based target as it was passed, unlike the notices,
    // which add one.
    for (std::int64_t target : {-1, 3, 99}) {
        try {
            session.actor->rewindToPrompt(target, RewindMode::all, false);
            ADD_FAILURE() << "target " << target << " was accepted";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.kind(), ToolError::Kind::executionFailed);
            EXPECT_EQ(std::string(error.what()),
                      "Invalid rewind target (prompt " + std::to_string(target) + ")");
        }
    }

    const auto after = session.actor->snapshot();
    EXPECT_TRUE(after->isRunning) << "the turn goes on";
    EXPECT_EQ(after->turnEpoch, before->turnEpoch);
    EXPECT_EQ(cardIds(*after), cardIds(*before));
    // One system message plus three prompts and three answers.
    EXPECT_EQ(session.actor->messages().size(), 7u);
    EXPECT_EQ(readFileIfExists(session.history).value(), wholeHistory);
    EXPECT_EQ(session.file("notes.txt"), "v3");

    session.actor->rewindToPrompt(2, RewindMode::conversationOnly, false);
    // The turn is already over when rewindToPrompt returns, so no waiting is needed before this
    // check.
    EXPECT_FALSE(session.actor->snapshot()->isRunning);
    EXPECT_EQ(session.actor->cancelReason(), CancelReason::user);
    EXPECT_TRUE(stopped.waitFor(realTimeout).value_or(false)) << "a valid rewind stops the turn";
}

// Where prompt 1 made new.txt the user now keeps a folder of their own: the rewind goes on, leaves the
// folder with everything in it, and its notice names what it left and why.
TEST(Rewind, AFolderWhereTheSessionMadeAFileIsLeftAndNamed) {
    RewindSession session;
    fs::remove(session.workspace / "new.txt");
    writeFileAtomically(session.workspace / "new.txt" / "mine.txt", "the user's");

    const RewindResult result = session.actor->rewindToPrompt(1, RewindMode::all, false);

    // A file left alone is not counted as reverted: new.txt appears only in leftFiles, and the
    // notice says "1 file" where the same rewind normally says "2 files".
    EXPECT_EQ(result.revertedFiles, std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(result.leftFiles, std::vector<std::string>{"new.txt (a folder stands there now)"});
    EXPECT_EQ(session.lastCard(),
              "Rewind: Rewound to prompt 2 (chat + 1 file). Left alone: new.txt (a folder "
              "stands there now).");
    EXPECT_EQ(session.file("new.txt/mine.txt"), "the user's");
    EXPECT_EQ(session.file("notes.txt"), "v1");
}

// A restore that fails must surface as an exception with the chat, the cards, the history file and
// the checkpoints all as they were, so the user is not left with a shortened conversation beside
// files that were never put back.
TEST(Rewind, AFailedFileRestoreLeavesTheConversationWhole) {
    RewindSession session;
    // The last prompt also edited a file whose folder has since become a file: it cannot be put back.
    writeFileAtomically(session.workspace / "sub" / "x.txt", "original");
    session.edit("sub/x.txt", "changed");
    // With a plain file named "sub" in the way, the path sub/x.txt has no folder to be written
    // into, so the restore fails instead of recreating the folder.
    fs::remove_all(session.workspace / "sub");
    writeFileAtomically(session.workspace / "sub", "a file where the folder was");
    const auto before = session.actor->snapshot();
    const std::string wholeHistory = readFileIfExists(session.history).value();

    EXPECT_THROW(session.actor->rewindToPrompt(0, RewindMode::all, false), RewindRestoreError);

    EXPECT_EQ(cardIds(*session.actor->snapshot()), cardIds(*before)) << "no card, no cut";
    EXPECT_EQ(session.prompts().size(), 3u);
    EXPECT_EQ(readFileIfExists(session.history).value(), wholeHistory);
    EXPECT_EQ(session.checkpoints(), (std::vector<std::int64_t>{0, 1, 2}));
}

TEST(Rewind, PointsJoinPromptCardsWithStoredCheckpoints) {
    RewindSession session;
    // A checkpoint without a card (a prompt that wrote a file), a long prompt's card cut at 240
    // characters (not bytes).
    session.home.services.rewindSnapshots()->beginPrompt(session.id, session.workspace.string(), 5,
                                                         "stored only");
    // The snapshot alone is enough to make the file count 1: stored.txt is never actually written.
    session.home.services.rewindSnapshots()->snapshotBeforeWrite(session.id, session.workspace.string(),
                                                                 (session.workspace / "stored.txt").string());
    std::string longPrompt;
    for (int i = 0; i < 250; ++i)
        longPrompt += "é";
    // A card that is not of the user kind must not take a number. The long prompt after it
    // therefore becomes prompt 3, following the fixture's 0 to 2.
    session.actor->appendScrollback(noticeCard("note", "between", {}));
    ScrollbackEntry card = noticeCard("You", longPrompt, {});
    card.kind = ScrollbackEntryKind::user;
    session.actor->appendScrollback(card);

    const std::vector<RewindPoint> points = session.actor->listRewindPoints();
    std::vector<std::pair<std::int64_t, std::int64_t>> indexAndFiles;
    for (const RewindPoint& point : points)
        indexAndFiles.emplace_back(point.promptIndex, point.fileCount);
    // Prompt 1 has two files, notes.txt and new.txt. Prompt 3 has a card but no checkpoint, so its
    // count is 0, and prompt 5 comes from the store alone. Number 4 is in neither source and is
    // left out, not filled in.
    EXPECT_EQ(indexAndFiles,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {1, 2}, {2, 1}, {3, 0}, {5, 1}}));
    EXPECT_EQ(points[3].userPreview.size(), 240u * 2) << "240 characters of two bytes each";
    EXPECT_EQ(points[4].userPreview, "stored only");

    // The card of a prompt not committed to the conversation is listed, but no prompt to rewind to.
    EXPECT_THROW(session.actor->rewindToPrompt(3, RewindMode::conversationOnly, false), ToolError);
    EXPECT_THROW(session.actor->rewindToPrompt(5, RewindMode::conversationOnly, false), ToolError);
}

// Each prompt i of a real turn edits notes.txt ("v<i>" to "v<i+1>") and creates file-<i>.txt, then
// answers at length (within what the light pass keeps of an answer), so the turn loop folds the
// older prompts into a summary before the later ones.
void runEditingPrompt(TurnSession& session, const std::string& prompt, int i) {
    // The search text must match what notes.txt holds, so the caller passes the i for which the
    // file currently reads "v<i>"; it need not be the prompt's index. An empty old_string asks for
    // a new file.
    const auto edit = [&](const std::string& id, const std::string& file, const std::string& from,
                          const std::string& to) {
        return SampleEvent::toolCallFinish(
            {id, "search_replace",
             Json{{"file_path", file}, {"old_string", from}, {"new_string", to}}.dump()});
    };
    const std::string n = std::to_string(i);
    // Both replies are queued before the submit because the turn consumes them in order: first the
    // two edits, then the long closing answer once the tool results are in.
    session.home.model->reply({edit("notes-" + n, "notes.txt", "v" + n, "v" + std::to_string(i + 1)),
                               edit("file-" + n, "file-" + n + ".txt", "", "made by " + prompt)});
    session.home.model->reply({SampleEvent::textDelta("answer " + n + std::string(39'000, '.'))});
    session.actor->submit(prompt, {}, SubmitMode::auto_);
    // A fatal assertion in a helper returns from the helper only, so the calling test continues
    // and its own checks must notice that a turn did not settle.
    ASSERT_TRUE(session.settles());
}

TEST(Rewind, ThroughRealTurnsCheckpointsCardsAndTheHistoryShareOneNumberingAcrossCompaction) {
    TurnSession session;
    const fs::path workspace = session.home.workspace;
    writeFileAtomically(session.home.services.paths().configFile(),
                        "[session]\nauto_compact_threshold_percent = 50\n");
    session.home.services.config().reload();
    session.actor->setModel("zori-custom");
    session.actor->setAgentMode(SessionAgentMode::alwaysApprove);
    writeFileAtomically(workspace / "notes.txt", "v0");
    // Prompts until the conversation in memory is a summary and recent turns, then two more.
    int prompts = 0;
    int afterCompaction = 0;
    // The summary is looked for before each prompt is sent, so the counter covers only prompts
    // submitted to an already compacted conversation. If the summary is first seen before prompt
    // 6, prompts 6 and 7 are counted and the loop ends with 8 prompts. The limit of 30 stops the
    // loop if compaction does not happen.
    while (afterCompaction < 2 && prompts < 30) {
        if (PromptNumbering::holdsCompactionSummary(session.actor->messages()))
            ++afterCompaction;
        runEditingPrompt(session, RewindSession::prompt(prompts), prompts);
        ++prompts;
    }
    ASSERT_EQ(afterCompaction, 2) << "the later prompts were committed to a compacted conversation";
    ASSERT_EQ(readFileIfExists(workspace / "notes.txt"), "v" + std::to_string(prompts));

    const std::vector<RewindPoint> points = session.actor->listRewindPoints();
    ASSERT_EQ(points.size(), static_cast<std::size_t>(prompts));
    for (int i = 0; i < prompts; ++i) {
        EXPECT_EQ(points[i].promptIndex, i);
        EXPECT_EQ(points[i].userPreview, RewindSession::prompt(i));
        EXPECT_EQ(points[i].fileCount, 2) << "prompt " << i << " kept its own checkpoint";
    }

    const RewindResult result = session.actor->rewindToPrompt(1, RewindMode::all, false);
    EXPECT_EQ(result.promptText, "prompt 1");
    // With 8 prompts that is notes.txt plus file-1.txt to file-7.txt, 8 in all. file-0.txt was
    // made before the target and stays.
    EXPECT_EQ(result.revertedFiles.size(), static_cast<std::size_t>(prompts))
        << "notes.txt once, and each file made since";
    EXPECT_EQ(readFileIfExists(workspace / "notes.txt"), "v1");
    EXPECT_TRUE(fs::exists(workspace / "file-0.txt"));
    for (int i = 1; i < prompts; ++i)
        EXPECT_FALSE(fs::exists(workspace / ("file-" + std::to_string(i) + ".txt")));
    std::vector<std::string> shape = session.historyShape();
    ASSERT_FALSE(shape.empty());
    EXPECT_EQ(shape.back(), "user:prompt 1");
    EXPECT_EQ(std::count_if(shape.begin(), shape.end(),
                            [](const std::string& line) { return line.starts_with("user:"); }),
              2);
    // Prompts 0 and 1 are kept, so the next one gets number 2 however many were sent before the
    // rewind.
    EXPECT_EQ(session.actor->currentUserPromptIndex(), 2);

    // The next prompt is numbered after the kept ones, and its checkpoint can be rewound alone.
    runEditingPrompt(session, "prompt again", 1);
    // The call above passes 1 because the rewind put notes.txt back to "v1" and removed
    // file-1.txt, although the new prompt itself is number 2. That is why rewinding to 2 below
    // undoes this edit alone.
    EXPECT_EQ(readFileIfExists(workspace / "notes.txt"), "v2");
    const std::vector<RewindPoint> after = session.actor->listRewindPoints();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].userPreview, "prompt again");
    session.actor->rewindToPrompt(2, RewindMode::filesOnly, false);
    EXPECT_EQ(readFileIfExists(workspace / "notes.txt"), "v1");
    EXPECT_FALSE(fs::exists(workspace / "file-1.txt"));
    EXPECT_TRUE(fs::exists(workspace / "file-0.txt"));
}

// Even a files-only rewind stops the running turn first. The call in progress still gets its
// output line, so the history does not end with a call that has no answer.
TEST(Rewind, DuringAToolRoundTheTurnStopsAndItsCallsAreAnsweredBeforeAnythingIsPutBack) {
    TurnSession session;
    session.home.model->reply({heldCall("held", "k1")});
    session.actor->submit("look around", {}, SubmitMode::auto_);
    // Waits until the tool is really running; rewinding earlier could cancel the turn before the
    // call started and would miss the case under test.
    ASSERT_TRUE(eventually([&] { return session.tool->started("k1"); }));

    session.actor->rewindToPrompt(0, RewindMode::filesOnly, false);

    EXPECT_EQ(session.tool->running(), 0) << "the cancelled call ended before the rewind went on";
    EXPECT_FALSE(session.snapshot()->isRunning);
    EXPECT_TRUE(historyPairingProblems(session.history()).empty());
    EXPECT_EQ(session.historyShape().back(), "function_call_output:held");
    // A rewind with nothing to restore still succeeds and leaves its notice, with a count of 0.
    EXPECT_EQ(session.snapshot()->scrollback.back()->body, "Restored 0 files to prompt 1.");
}

// Numbers are assigned from the end: the newest user card belongs to the newest prompt. The user
// cards sit at positions 1 and 3, and the other kinds take no number. With 7 prompts and 2 cards
// the first number is 7 - 2 = 5; with 1 prompt the difference is -1, so numbering starts at 0.
TEST(Rewind, PromptCardsKeepTheirNumbersWhenOldCardsAreDropped) {
    std::vector<Scrollback::Card> cards;
    for (ScrollbackEntryKind kind : {ScrollbackEntryKind::assistant, ScrollbackEntryKind::user,
                                     ScrollbackEntryKind::system, ScrollbackEntryKind::user}) {
        ScrollbackEntry entry;
        entry.kind = kind;
        cards.push_back(std::make_shared<const ScrollbackEntry>(entry));
    }
    struct Case {
        std::int64_t prompts;
        std::vector<std::pair<std::size_t, std::int64_t>> numbered;
    } cases[] = {
        {2, {{1, 0}, {3, 1}}},
        {7, {{1, 5}, {3, 6}}}, // five older prompts' cards were dropped
        {1, {{1, 0}, {3, 1}}}, // a card shown before its prompt was committed
    };
    for (const Case& test : cases) {
        std::vector<std::pair<std::size_t, std::int64_t>> numbered;
        for (const PromptNumbering::PromptCard& card : PromptNumbering::promptCards(cards, test.prompts))
            numbered.emplace_back(card.position, card.promptIndex);
        EXPECT_EQ(numbered, test.numbered) << test.prompts << " prompts";
    }
}

// Three of the five user lines count: "first" is 0, "second" is 1 and "third" is 2. The lines
// marked synthetic or carrying a synthetic_reason are skipped, while an interjection counts and
// its text is taken from the content list. The line that is not JSON must neither stop the scan
// nor be lost.
TEST(Rewind, TheHistoryCutCountsOnlyTheUsersPromptsAndKeepsEveryOtherByte) {
    const std::string text =
        "{\"type\":\"system\",\"content\":\"s\"}\n"
        "{\"type\":\"user\",\"content\":\"first\"}\n"
        "not json but kept\n"
        "{\"type\":\"user\",\"content\":\"summary\",\"synthetic_reason\":\"compaction\"}\n"
        "{\"type\":\"user\",\"content\":\"report\",\"synthetic\":true}\n"
        "{\"type\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"second\"}],"
        "\"interjection\":true}\n"
        "{\"type\":\"assistant\",\"content\":\"answer\"}\n"
        "{\"type\":\"user\",\"content\":\"third\"}";
    const std::size_t second = text.find("{\"type\":\"user\",\"content\":[");
    const std::size_t third = text.find("{\"type\":\"user\",\"content\":\"third");

    const auto keepSecond = ChatHistory::cutAtPrompt(text, 1, true);
    ASSERT_TRUE(keepSecond);
    EXPECT_EQ(keepSecond->kept, text.substr(0, text.find('\n', second) + 1));
    EXPECT_EQ(keepSecond->promptText, "second");
    // Cutting before the second prompt still keeps the summary and report lines, because they
    // stand ahead of it in the file.
    EXPECT_EQ(ChatHistory::cutAtPrompt(text, 1, false)->kept, text.substr(0, second));
    EXPECT_EQ(ChatHistory::cutAtPrompt(text, 2, false)->kept, text.substr(0, third));
    // The last line has no newline of its own, so keeping it adds one; otherwise the next appended
    // line would run into it.
    EXPECT_EQ(ChatHistory::cutAtPrompt(text, 2, true)->kept, text + "\n");
    // An index past the last prompt, or a negative one, gives no cut at all instead of the nearest
    // valid one.
    EXPECT_FALSE(ChatHistory::cutAtPrompt(text, 3, true));
    EXPECT_FALSE(ChatHistory::cutAtPrompt(text, -1, true));
}

} // namespace

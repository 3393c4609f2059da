/*
 * Checks what a session shows and saves as events about its subagents arrive. Spawned, progress
 * and finished events go straight to the actor, which finds the subagent's card by id and updates
 * it. When a background subagent finishes, and was not killed, the actor also delivers its report
 * once, as a notice card and two lines in the history file. Such a delivery wakes an idle session,
 * so the tests that expect one queue a model reply first. Helpers read back both the cards and the
 * file, so display and storage are checked against the same record.
 */
#include "Engine/EngineTestSupport.hpp"
#include "Engine/Session/SubagentRecords.hpp"
#include "Engine/Session/TurnTestSupport.hpp"
#include "Support/Files.hpp"
#include "Tools/Subagents/SubagentHost.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// Shares the id SUB-1 with finishedRecord, so a spawn built here and a finish built there meet on
// the same card.
SubagentRecord subagentRecord(std::string status = "running", bool background = true) {
    SubagentRecord record = runningSubagent("SUB-1", background);
    record.status = std::move(status);
    return record;
}

SubagentRecord finishedRecord(std::string status, std::string result, bool background = true) {
    return finishedSubagent("SUB-1", std::move(status), std::move(result), background);
}

// Reads the file from disk rather than asking the actor, so it sees what was really saved. A file
// that does not exist yet counts as having no lines.
std::vector<Json> historyLines(SessionHome& home, const SessionSummary& summary) {
    std::vector<Json> lines;
    const std::string text = readFileIfExists(home.sessionFile(summary, "chat_history.jsonl")).value_or("");
    for (std::string_view line : splitDroppingEmpty(text, '\n'))
        lines.push_back(Json::parse(line));
    return lines;
}

// The lines a delivery wrote: those naming a subagent notice or a finished subagent.
std::vector<Json> deliveryLines(SessionHome& home, const SessionSummary& summary) {
    std::vector<Json> lines;
    for (Json& line : historyLines(home, summary)) {
        // The notice is the line with a title and the reminder is the one with
        // "subagent_completed". Prompts, replies and other system lines carry neither and are left
        // out.
        if (line.contains("title") || line.contains("subagent_completed"))
            lines.push_back(std::move(line));
    }
    return lines;
}

// Delivers `record` into an idle session, whose woken turn the model answers "ok"; returns once the
// turn is over.
void deliverWhileIdle(SessionHome& home, SessionActor& actor, const SubagentRecord& record) {
    // Must be queued before the delivery, which starts the turn at once.
    home.model->reply({SampleEvent::textDelta("ok")});
    actor.handleSubagentCompleted(record);
    // The session is already running when the delivery returns, so this wait cannot pass before
    // the turn has begun. A failed ASSERT ends this helper, not the test that called it.
    ASSERT_TRUE(eventually([&] { return !actor.snapshot()->isRunning; }));
}

std::vector<Scrollback::Card> cardsOfKind(SessionActor& actor, ScrollbackEntryKind kind) {
    std::vector<Scrollback::Card> cards;
    // Held: a range-for over a temporary's member outlives the temporary.
    const auto snapshot = actor.snapshot();
    for (const Scrollback::Card& card : snapshot->scrollback) {
        if (card->kind == kind)
            cards.push_back(card);
    }
    return cards;
}

TEST(SubagentEvents, ACardFollowsItsSubagentFromSpawnToFinish) {
    SessionHome home;
    auto actor = home.activated(home.newSession());
    const SubagentRecord spawned = subagentRecord();
    actor->handleSubagentEvent(SubagentSpawned{spawned});

    // Copies the card out, since the snapshot it came from is a temporary that is gone after this
    // line.
    auto card = actor->snapshot()->scrollback.back();
    EXPECT_EQ(card->id, "SUB-1");
    EXPECT_EQ(card->kind, ScrollbackEntryKind::subagent);
    EXPECT_EQ(card->title, "Map the auth code");
    EXPECT_EQ(card->body, "");
    EXPECT_TRUE(card->isCollapsed);
    EXPECT_TRUE(card->isStreaming);
    EXPECT_EQ(card->status, "running");
    EXPECT_EQ(card->subagentType, "explore");
    EXPECT_EQ(card->activityLine, "Starting…");
    EXPECT_TRUE(card->isBackground);
    EXPECT_FALSE(card->toolName || card->toolCallId || card->elapsedMs);

    // Progress: a coalesced patch of this one card.
    actor->setUIObservationEnabled(true);
    Stream<SessionChange> changes = actor->changes();
    // Takes the stream's first change, so that the next one read is the progress patch.
    nextChange(changes);
    actor->handleSubagentEvent(SubagentProgress{"SUB-1", "Reading AuthService.cpp"});
    // The patch is held back for coalescing and goes out when the test clock moves; without the
    // advance the next read would find nothing to return.
    home.clock->advance(66ms);
    const SessionChange patch = nextChange(changes);
    ASSERT_EQ(patch.kind, SessionChange::Kind::streamPatch);
    EXPECT_EQ(patch.entry->id, "SUB-1");
    EXPECT_EQ(patch.entry->activityLine, "Reading AuthService.cpp");

    // A progress event for no card publishes nothing.
    const std::uint64_t generation = patch.generation;
    actor->handleSubagentEvent(SubagentProgress{"nobody", "x"});
    // Gives a held patch ample time to come out. Had the unknown id published one, the note below
    // would not be exactly one generation after the progress patch.
    home.clock->advance(1s);
    actor->appendNoteCard("Marker", "");
    EXPECT_EQ(nextChange(changes).generation, generation + 1) << "the note is the next change";

    // The card was spawned as background, but this finished record says foreground. The finished
    // record decides, so the card is updated and no report is delivered.
    actor->handleSubagentEvent(SubagentFinished{finishedRecord("completed", "Found it.", false)});
    card = actor->snapshot()->scrollback[0];
    EXPECT_EQ(card->status, "completed");
    EXPECT_EQ(card->activityLine, "Done");
    EXPECT_FALSE(card->isStreaming);
    EXPECT_TRUE(card->isCollapsed);
    EXPECT_EQ(card->body, "Found it.");
    // The two entries are the subagent's card and the "Marker" note; a delivery would have added a
    // notice as a third.
    EXPECT_EQ(actor->snapshot()->scrollback.size(), 2u) << "a foreground subagent delivers nothing";
}

// Progress may arrive for a card that has no status yet or is still pending, and moves it to
// running. A status already past that point, such as "completed", is left alone, while the card is
// marked as streaming in each case.
TEST(SubagentEvents, ProgressMarksAnUnstartedCardRunningAndKeepsAnyOtherStatus) {
    const struct {
        std::optional<std::string> before;
        std::optional<std::string> after;
    } cases[]{
        {std::nullopt, "running"},
        {"pending", "running"},
        {"running", "running"},
        {"completed", "completed"},
    };
    for (const auto& c : cases) {
        SessionHome home;
        auto actor = home.activated(home.newSession());
        ScrollbackEntry entry = card("SUB-1", ScrollbackEntryKind::subagent);
        entry.status = c.before;
        // Starts switched off, so the check below can tell that the progress event turned it on.
        entry.isStreaming = false;
        actor->appendScrollback(entry);
        actor->handleSubagentEvent(SubagentProgress{"SUB-1", "Working"});
        const auto shown = actor->snapshot()->scrollback.back();
        EXPECT_EQ(shown->status, c.after) << c.before.value_or("<none>");
        EXPECT_TRUE(shown->isStreaming);
    }
}

TEST(SubagentEvents, ASpawnAfterTheToolRoundsCardRefreshesIt) {
    SessionHome home;
    auto actor = home.activated(home.newSession());
    // Stands for a card the tool round added before the spawn event came. Title, status and both
    // flags differ from what a spawn sets, so each refreshed field is visible, and the body is
    // there to prove it survives.
    ScrollbackEntry made = card("SUB-1", ScrollbackEntryKind::subagent, "tool output");
    made.title = "spawn_subagent";
    made.status = "pending";
    made.isCollapsed = false;
    made.isStreaming = false;
    actor->appendScrollback(made);
    SubagentRecord record = subagentRecord();
    record.description = "";
    actor->handleSubagentEvent(SubagentSpawned{record});

    // The spawn found the card by its id; a second entry would mean it had added a new one.
    ASSERT_EQ(actor->snapshot()->scrollback.size(), 1u);
    const auto shown = actor->snapshot()->scrollback[0];
    // An existing card takes over even an empty description. The fallback to the type applies when
    // the spawn has to create the card, as with SUB-2 below.
    EXPECT_EQ(shown->title, "") << "the description as it is";
    EXPECT_EQ(shown->body, "tool output");
    EXPECT_EQ(shown->status, "running");
    EXPECT_TRUE(shown->isStreaming);
    EXPECT_TRUE(shown->isCollapsed);

    // A new card without a description is titled by the type.
    record.id = "SUB-2";
    actor->handleSubagentEvent(SubagentSpawned{record});
    EXPECT_EQ(actor->snapshot()->scrollback.back()->title, "explore");
}

TEST(SubagentEvents, AFinishedCardShowsItsReportCutAndStaysOpenWhenTheRunFailed) {
    const struct {
        std::string status;
        bool collapsed;
    } statuses[]{
        {"completed", true}, {"failed", false}, {"error", false}, {"cancelled", true}, {"killed", true}};
    for (const auto& s : statuses) {
        SessionHome home;
        auto actor = home.activated(home.newSession());
        // Foreground runs keep the delivery out of this test, so no turn is woken and no reply has
        // to be queued.
        actor->handleSubagentEvent(SubagentSpawned{subagentRecord("running", false)});
        actor->handleSubagentEvent(SubagentFinished{finishedRecord(s.status, "", false)});
        // "failed" and "error" leave the card open so the problem is in view; "cancelled" and
        // "killed" fold it like a success.
        EXPECT_EQ(actor->snapshot()->scrollback[0]->isCollapsed, s.collapsed) << s.status;
        EXPECT_EQ(actor->snapshot()->scrollback[0]->body, "") << "an empty report leaves the body";
    }

    SessionHome home;
    auto actor = home.activated(home.newSession());
    actor->handleSubagentEvent(SubagentSpawned{subagentRecord("running", false)});
    // The card's limit is counted in characters, not bytes, hence the multi-byte text. 12,000
    // characters are kept whole; with one more, the first 12,000 remain, followed by a line
    // holding "…".
    const std::string exact = multiByteText(12'000);
    actor->handleSubagentEvent(SubagentFinished{finishedRecord("completed", exact, false)});
    EXPECT_EQ(actor->snapshot()->scrollback[0]->body, exact);
    // A second finish for the same subagent still rewrites its card. Delivering once is a rule for
    // the report, not for the card.
    actor->handleSubagentEvent(SubagentFinished{finishedRecord("completed", exact + "x", false)});
    EXPECT_EQ(actor->snapshot()->scrollback[0]->body, exact + "\n…");
}

TEST(SubagentEvents, AFinishedBackgroundSubagentIsDeliveredOnceWithItsCardAndTwoHistoryLines) {
    SessionHome home;
    const SessionSummary summary = home.newSession();
    auto actor = home.activated(summary);
    actor->handleSubagentEvent(SubagentSpawned{subagentRecord()});
    // The surrounding spaces and the newline are there to be trimmed: notice, reminder and history
    // all show the bare sentence.
    const SubagentRecord finished = finishedRecord("completed", "  Auth lives in AuthService.  \n");
    home.model->reply({SampleEvent::textDelta("ok")});
    actor->handleSubagentEvent(SubagentFinished{finished});
    // The repeat must add no notice, no history lines and no second turn.
    actor->handleSubagentEvent(SubagentFinished{finished});
    ASSERT_TRUE(eventually([&] { return !actor->snapshot()->isRunning; }));
    EXPECT_EQ(home.model->requests().size(), 1u) << "one woken turn";

    const auto notices = cardsOfKind(*actor, ScrollbackEntryKind::system);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]->title, "Subagent completed");
    EXPECT_EQ(notices[0]->body, "Map the auth code · 2.5s\n\nAuth lives in AuthService.");
    EXPECT_FALSE(notices[0]->isCollapsed);

    const std::string reminder = "<system-reminder>\nBackground subagent \"SUB-1\" (explore: \"Map the auth "
                                 "code\") completed successfully.\nDuration: 2.5s\n\nAuth lives in "
                                 "AuthService.\n</system-reminder>";
    const std::vector<Json> lines = deliveryLines(home, summary);
    ASSERT_EQ(lines.size(), 2u);
    // Compared as a whole object, so the notice line may hold these three fields and no others.
    // The synthetic mark and the subagent's id belong to the reminder line.
    EXPECT_EQ(lines[0], (Json{{"type", "system"},
                              {"content", "Map the auth code · 2.5s\n\nAuth lives in AuthService."},
                              {"title", "Subagent completed"}}));
    EXPECT_EQ(lines[1]["type"], "user");
    EXPECT_EQ(lines[1]["content"], Json::array({{{"type", "text"}, {"text", reminder}}}));
    EXPECT_EQ(lines[1]["synthetic"], true);
    EXPECT_EQ(lines[1]["subagent_completed"], "SUB-1");
}

TEST(SubagentEvents, TheReportTextFollowsTheRecord) {
    // The delivered report has its own limit of 8,000 characters, lower than the 12,000 a card's
    // body may hold.
    const std::string exact = multiByteText(8'000);
    const struct {
        std::string name;
        std::string status;
        std::string description;
        std::string result;
        std::optional<std::chrono::milliseconds> finishedAfter;
        std::string title;
        std::string body;
    } cases[]{
        {"no report", "completed", "Map", "  \n", 1'000ms, "Subagent completed", "Map · 1.0s\n\n(no output)"},
        {"no finish time", "completed", "Map", "ok", std::nullopt, "Subagent completed", "Map · 0.0s\n\nok"},
        {"finished before it started", "completed", "Map", "ok", -3'000ms, "Subagent completed",
         "Map · 0.0s\n\nok"},
        {"labelled by its type", "completed", "", "ok", 0ms, "Subagent completed", "explore · 0.0s\n\nok"},
        {"failed", "failed", "Map", "boom", 0ms, "Subagent failed", "Map · 0.0s\n\nboom"},
        {"cancelled counts as failed", "cancelled", "Map", "", 0ms, "Subagent failed",
         "Map · 0.0s\n\n(no output)"},
        {"8,000 characters stay whole", "completed", "Map", exact, 0ms, "Subagent completed",
         "Map · 0.0s\n\n" + exact},
        {"8,001 are cut", "completed", "Map", exact + "y", 0ms, "Subagent completed",
         "Map · 0.0s\n\n" + exact + "\n…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHome home;
        const SessionSummary summary = home.newSession();
        auto actor = home.activated(summary);
        SubagentRecord record = finishedRecord(c.status, c.result);
        record.description = c.description;
        record.finishedAt =
            c.finishedAfter ? std::optional(record.startedAt + *c.finishedAfter) : std::nullopt;
        // No spawn event was sent first, so this also shows that a report can be delivered without
        // a card for its subagent.
        deliverWhileIdle(home, *actor, record);
        const auto notices = cardsOfKind(*actor, ScrollbackEntryKind::system);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0]->title, c.title);
        EXPECT_EQ(notices[0]->body, c.body);
        const std::vector<Json> lines = deliveryLines(home, summary);
        ASSERT_EQ(lines.size(), 2u);
        const std::string text = lines[1]["content"][0]["text"];
        // The reminder splits success from failure the same way the notice's title does, so
        // "cancelled" reads as a failure in both.
        const bool failed = c.title == "Subagent failed";
        EXPECT_NE(text.find(failed ? ") completed with failure.\n" : ") completed successfully.\n"),
                  std::string::npos)
            << text;
        // Compares from the duration's unit onwards, because the notice and the reminder differ
        // before it. For "Map · 1.0s\n\n(no output)" the part taken is "s\n\n(no output)", which
        // must be followed in the reminder by the closing tag.
        EXPECT_TRUE(text.ends_with(c.body.substr(c.body.find("s\n\n")) + "\n</system-reminder>")) << text;
    }
}

TEST(SubagentEvents, KilledOrForegroundSubagentsAndDetachedSessionsDeliverNothing) {
    SessionHome home;
    const SessionSummary summary = home.newSession();
    auto actor = home.activated(summary);
    actor->handleSubagentEvent(SubagentSpawned{subagentRecord()});
    // A killed background subagent updates its card and goes no further. No model reply is queued
    // in this test, since no turn may start.
    actor->handleSubagentEvent(SubagentFinished{finishedRecord("killed", "half")});
    EXPECT_EQ(actor->snapshot()->scrollback[0]->status, "killed");
    // Foreground this time, on the same card: the body changes to "done" and again no notice
    // appears.
    actor->handleSubagentEvent(SubagentFinished{finishedRecord("completed", "done", false)});
    EXPECT_EQ(actor->snapshot()->scrollback[0]->body, "done");
    EXPECT_TRUE(cardsOfKind(*actor, ScrollbackEntryKind::system).empty());
    EXPECT_TRUE(deliveryLines(home, summary).empty());

    actor->detachSubagentHost(*home.services.tools().subagents());
    // This record would normally be delivered. After the detach the event is dropped whole, so the
    // card also keeps "done". That is stricter than handleSubagentCompleted, which still saves a
    // report on a detached session.
    actor->handleSubagentEvent(SubagentFinished{finishedRecord("completed", "late")});
    EXPECT_EQ(actor->snapshot()->scrollback.size(), 1u);
    EXPECT_EQ(actor->snapshot()->scrollback[0]->body, "done");
    EXPECT_TRUE(deliveryLines(home, summary).empty());
}

} // namespace

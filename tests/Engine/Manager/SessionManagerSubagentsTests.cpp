#include "Engine/Manager/ManagerTestSupport.hpp"
#include "Engine/Session/SubagentRecords.hpp"
#include "Support/Files.hpp"
#include "Support/OneShot.hpp"
#include "Support/Text.hpp"
#include "Tools/Subagents/SubagentHost.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

TEST(SessionManagerSubagents, ALiveSessionHearsItsSubagentsUntilItIsDeactivated) {
    ManagerHome home;
    home.manager.bootstrap();
    const std::shared_ptr<SessionActor> session = home.manager.createSession(home.workspace);
    SubagentHost& host = *home.services.tools().subagents();

    home.model->reply({SampleEvent::textDelta("found it")});
    const std::string first = host.spawn({.parentSessionId = session->id(),
                                          .workspace = home.workspace,
                                          .prompt = "look",
                                          .background = false});
    EXPECT_TRUE(session->hasSubagentCard(first));

    home.manager.deactivateSession(session->id());
    home.model->reply({SampleEvent::textDelta("too late")});
    const std::string second = host.spawn({.parentSessionId = session->id(),
                                           .workspace = home.workspace,
                                           .prompt = "again",
                                           .background = true});
    host.waitForCompletion(second);
    // Events are delivered one at a time in order: once a later foreground spawn returns, the second
    // subagent's events have been handed out.
    home.model->reply({SampleEvent::textDelta("other")});
    host.spawn({.parentSessionId = "other", .workspace = home.workspace, .prompt = "x", .background = false});
    EXPECT_FALSE(session->hasSubagentCard(second)) << "the retired session hears nothing";
    EXPECT_FALSE(session->snapshot()->isRunning);
}

TEST(SessionManagerSubagents, ALaunchStartsABackgroundSubagentThatTheParentShowsOnceBootstrapped) {
    ManagerHome home;
    EXPECT_EQ(home.manager.launchSubagent("any", "title", "prompt", home.workspace, "general-purpose"),
              std::nullopt)
        << "no host to run it before bootstrap";

    home.manager.bootstrap();
    const std::shared_ptr<SessionActor> session = home.manager.createSession(home.workspace);
    // The reply comes once the record has been read.
    const auto reply = home.model->liveReply();
    const std::optional<std::string> id = home.manager.launchSubagent(
        uppercased(session->id()), "Look around", "look at the code", home.workspace, "general-purpose");
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(session->hasSubagentCard(*id)) << "spawned reached the parent before the launch returned";
    const std::vector<SubagentRecord> records = home.manager.allSubagentRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, *id);
    EXPECT_EQ(records[0].parentSessionId, session->id());
    EXPECT_EQ(records[0].description, "Look around");
    EXPECT_EQ(records[0].type, "general-purpose");
    EXPECT_EQ(records[0].status, "running");
    // The subagent runs on its own thread: by the time the record is read it may have begun asking.
    EXPECT_TRUE(records[0].activityLine == "Starting…" || records[0].activityLine == "Thinking…")
        << records[0].activityLine;
    EXPECT_TRUE(records[0].isBackground);

    reply->yield(SampleEvent::textDelta("the report"));
    reply->finish();
    EXPECT_EQ(home.services.tools().subagents()->waitForCompletion(*id), "the report");
    // The report wakes the parent on the host's delivery thread; the test ends once it has, so no
    // delivery is still handing the session over while the home goes.
    EXPECT_TRUE(eventually([&] {
        const auto shown = session->snapshot();
        const bool reported = std::ranges::any_of(shown->scrollback, [](const Scrollback::Card& card) {
            return card->title == "Subagent completed";
        });
        return reported && !shown->isRunning;
    }));
}

// A turn that runs until it is stopped, writing nothing.
void startIdleTurn(SessionActor& actor) {
    actor.startTurnTask([](const TurnTicket& ticket) {
        OneShot<bool> never;
        never.wait(ticket.stop);
    });
}

// The lines of a chat history file naming subagent "SUB-7", and those holding `text`.
struct ReportLines {
    int reminders = 0;
    int notices = 0;
    int typed = 0;
};

ReportLines reportLinesIn(const std::filesystem::path& history, std::string_view typedText) {
    ReportLines found;
    for (const std::string& text : splitLines(readFileIfExists(history).value_or(""))) {
        const std::optional<Json> line = parseJson(text);
        if (!line)
            continue;
        if (line->value("subagent_completed", "") == "SUB-7")
            ++found.reminders;
        if (line->value("type", "") == "system" && line->value("title", "") == "Subagent completed")
            ++found.notices;
        if (text.find(typedText) != std::string::npos)
            ++found.typed;
    }
    return found;
}

TEST(SessionManagerSubagents, InterjectionsWaitingForTheStoppedTurnReachTheHistoryOnceWhenTheSessionGoes) {
    enum class Goes { deactivated, deleted, appQuits };
    const struct {
        const char* name;
        Goes goes;
    } cases[]{
        {"deactivated", Goes::deactivated}, {"deleted", Goes::deleted}, {"the app quits", Goes::appQuits}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ManagerHome home;
        home.manager.bootstrap();
        // The manager that lets the session go; quitting the app ends it.
        auto manager = std::make_unique<SessionManager>(home.services, home.managerOptions());
        manager->bootstrap();
        std::shared_ptr<SessionActor> session = manager->createSession(home.workspace);
        const std::string id = session->id();
        startIdleTurn(*session);
        session->handleSubagentCompleted(
            finishedSubagent("SUB-7", "completed", "Auth lives in AuthService."));
        session->interject("typed guidance", {});
        ASSERT_TRUE(session->snapshot()->isRunning) << "both wait for the turn's next safe point";

        std::filesystem::path history = home.folderOf(id) / "chat_history.jsonl";
        switch (test.goes) {
        case Goes::deleted: {
            const std::filesystem::path destination = home.trashDestination(id);
            manager->deleteSession(id, destination);
            history = destination / "chat_history.jsonl";
            break;
        }
        case Goes::deactivated:
            manager->deactivateSession(id);
            break;
        case Goes::appQuits:
            manager.reset();
            break;
        }
        ReportLines found = reportLinesIn(history, "typed guidance");
        EXPECT_EQ(found.notices, 1);
        EXPECT_EQ(found.reminders, 1);
        EXPECT_EQ(found.typed, 1) << "the typed interjection is kept too";

        // The dropped actor can neither write them again nor take them in later.
        session->keepWaitingInterjections();
        session->drainInterjections();
        found = reportLinesIn(history, "typed guidance");
        EXPECT_EQ(found.reminders, 1);
        EXPECT_EQ(found.typed, 1);
        if (test.goes == Goes::deleted)
            continue;

        home.services.sessionCache().bootstrap();
        const std::shared_ptr<SessionActor> reopened = home.manager.openSession(id);
        reopened->ensureHistory();
        const std::vector<ConversationMessage> loaded = reopened->messages();
        const auto mentioning = [&](std::string_view text) {
            return std::ranges::count_if(loaded, [&](const ConversationMessage& message) {
                return message.role == MessageRole::user && message.content.find(text) != std::string::npos;
            });
        };
        EXPECT_EQ(mentioning("\"SUB-7\""), 1) << "the next actor reads the report from the history";
        EXPECT_EQ(mentioning("typed guidance"), 1) << "and the interjection";
        const auto cards = reopened->snapshot()->scrollback;
        EXPECT_EQ(std::ranges::count_if(cards,
                                        [](const Scrollback::Card& card) {
                                            return card->kind == ScrollbackEntryKind::user &&
                                                   card->body == "typed guidance";
                                        }),
                  1)
            << "shown once, as a prompt of the conversation";
    }
}

TEST(SessionManagerSubagents, ASessionDroppedWhileTheHostHandsItAnEventIsNotReleasedOnTheDeliveryThread) {
    auto mainThread = std::make_shared<HoldingMainThread>();
    SessionHome home(mainThread, std::make_shared<VirtualClock>());
    SubagentHost& host = *home.services.tools().subagents();
    std::shared_ptr<SessionActor> session = home.activated(home.newSession());
    const std::weak_ptr<SessionActor> watched = session;
    const std::string id = session->id();
    session->attachSubagentHost(host);

    // The turn spawns a subagent once told: spawn() waits for the delivery thread.
    OneShot<bool> spawnNow;
    auto spawned = std::make_shared<OneShot<std::string>>();
    session->startTurnTask([&host, &spawnNow, spawned, id, workspace = home.workspace](const TurnTicket&) {
        spawnNow.wait();
        spawned->resume(host.spawn(
            {.parentSessionId = id, .workspace = workspace, .prompt = "more", .background = true}));
    });

    // A background subagent's report: its delivery posts the dashboard notice, where the delivery
    // thread is held inside the session's handler. The report comes once the hold is armed, so a
    // delivery cannot slip past it on a busy machine.
    const auto report = home.model->liveReply();
    home.model->reply({SampleEvent::textDelta("second report")});
    const std::string first = host.spawn(
        {.parentSessionId = id, .workspace = home.workspace, .prompt = "look", .background = true});
    mainThread->arm(std::this_thread::get_id());
    report->yield(SampleEvent::textDelta("report"));
    report->finish();
    ASSERT_TRUE(mainThread->inside.waitFor(realTimeout));

    // The manager lets the session go; the handler's reference is now the last.
    spawnNow.resume(true);
    session.reset();
    mainThread->release.resume(true);

    // The delivery thread is free to hand the turn's subagent its event.
    const std::optional<std::string> second = spawned->waitFor(realTimeout);
    ASSERT_TRUE(second.has_value()) << "the delivery thread is stuck in the session's release";
    EXPECT_FALSE(watched.expired()) << "released on the follow-up executor";
    EXPECT_TRUE(host.waitForCompletion(first).has_value());
    EXPECT_TRUE(host.waitForCompletion(*second).has_value());
    // Each event the host delivered handed its reference to the follow-up executor; once they are all
    // run, nothing holds the session.
    EXPECT_TRUE(eventually([&] {
        home.followUps->runPending();
        return watched.expired();
    }));
}

} // namespace

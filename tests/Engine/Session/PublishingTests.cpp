/*
 * Checks how a session's changes reach observers and its stored snapshot, under a clock that the
 * tests advance by hand. Streamed text is gathered in a window that ends in one patch, 66 ms long
 * when observed and 250 ms when not, while other changes are published in full at once and take a
 * waiting patch with them. Each change raises a counter, and comparing its values shows whether
 * something was published in between. Further tests cover the limit of 120 cards, readers on other
 * threads, and dashboard and turn notifications, which are posted when the main thread's queue
 * runs.
 */
#include "Engine/Publishing/SessionDashboardNotification.hpp"
#include "Engine/Session/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

using Event = SampleEvent;
using ChangeKind = SessionChange::Kind;

// An activated session with its streaming answer card and an observer that has read every change
// so far (when publishing is on; otherwise only its first).
struct ObservedSession {
    // The stream is opened while the fields are initialized, before the constructor switches
    // observation or adds the card, so its first change predates both.
    SessionHome home;
    std::shared_ptr<SessionActor> actor = home.activated(home.newSession());
    Stream<SessionChange> changes = actor->changes();

    explicit ObservedSession(bool observed = true) {
        actor->setUIObservationEnabled(observed);
        actor->appendScrollback(card("answer"));
        if (observed)
            drain();
    }

    // The session's change counter, as a new observer's first change reports it.
    std::uint64_t counter() { return actor->changes().next()->generation; }
    // Takes the counter from a second stream and reads this one until it catches up. Needs
    // publishing to be on: with it off the counter can advance without a change arriving here, and
    // the loop would wait for one that does not come.
    void drain() {
        const std::uint64_t current = counter();
        while (nextChange(changes).generation < current) {
        }
    }
    std::string cachedBody(const std::string& id) {
        const Scrollback::Card shown = actor->cachedSnapshot()->card(id);
        // The marker tells a card that is missing from one whose body is still empty.
        return shown ? shown->body : "<absent>";
    }
};

TEST(SessionPublishing, TwoDeltasTenMillisecondsApartMakeOnePatchSixtySixMillisecondsAfterTheFirst) {
    ObservedSession session;
    const std::uint64_t before = session.counter();
    auto reply = session.home.model->liveReply();
    auto pass = startPass(*session.actor, "answer");
    reply->yield(Event::textDelta("Hel"));
    // The reply is handled on another thread. Waiting for the timer makes sure the window has
    // opened before the clock moves; otherwise the 10 ms could pass before it and shift its end.
    ASSERT_TRUE(session.home.clock->waitForTimers(1, realTimeout));
    session.home.clock->advance(10ms);
    reply->yield(Event::textDelta("lo"));
    reply->finish();
    // The pass must be over before the clock goes on, so that the second delta is certain to lie
    // within the window.
    ASSERT_TRUE(waitFor(pass).accum);

    // 10 + 55 makes 65 ms since the first delta, one short of the window's end; the next
    // millisecond completes it.
    session.home.clock->advance(55ms);
    EXPECT_EQ(session.cachedBody("answer"), "") << "nothing is published before the window ends";
    session.home.clock->advance(1ms);
    const SessionChange patch = nextChange(session.changes);
    EXPECT_EQ(patch.kind, ChangeKind::streamPatch);
    EXPECT_EQ(patch.generation, before + 1);
    ASSERT_TRUE(patch.entry);
    EXPECT_EQ(patch.entry->id, "answer");
    EXPECT_EQ(patch.entry->body, "Hello") << "the card as it stands after the second delta";
    EXPECT_EQ(patch.activityLine, "Responding…");
    EXPECT_EQ(session.cachedBody("answer"), "Hello") << "the stored snapshot is patched too";

    // Gives a second patch ample time to appear. If there were one, it would take the number
    // before + 2 and arrive ahead of the new card's full change.
    session.home.clock->advance(1s);
    session.actor->appendScrollback(card("later", ScrollbackEntryKind::system));
    const SessionChange next = nextChange(session.changes);
    EXPECT_EQ(next.kind, ChangeKind::full);
    EXPECT_EQ(next.generation, before + 2) << "one patch, no other change in between";
}

TEST(SessionPublishing, EachWindowPatchesTheTextGatheredSoFarWhileTheReplyStreams) {
    ObservedSession session;
    auto reply = session.home.model->liveReply();
    auto pass = startPass(*session.actor, "answer");
    // Each pair is the delta sent and the whole text expected after it: a patch carries the card
    // as it stands, not just the new piece.
    const std::pair<std::string, std::string> steps[]{{"Hel", "Hel"}, {"lo", "Hello"}};
    for (const auto& [delta, sofar] : steps) {
        reply->yield(Event::textDelta(delta));
        // The previous window has closed, so a timer here can only belong to the one this delta
        // opened.
        ASSERT_TRUE(session.home.clock->waitForTimers(1, realTimeout)) << "a window opened";
        session.home.clock->advance(66ms);
        const SessionChange patch = nextChange(session.changes);
        EXPECT_EQ(patch.kind, ChangeKind::streamPatch);
        EXPECT_EQ(patch.entry->body, sofar);
        // The reply is finished only after the loop, so the card must still be marked as
        // streaming.
        EXPECT_TRUE(patch.entry->isStreaming);
        EXPECT_EQ(session.cachedBody("answer"), sofar);
    }
    reply->finish();
    ASSERT_TRUE(waitFor(pass).accum);
}

TEST(SessionPublishing, AnUnobservedSessionPatchesItsStoredSnapshotEvery250Milliseconds) {
    // The constructor does not drain the stream when unobserved, so the subscription's own change
    // is still unread and is met further down.
    ObservedSession session(false);
    session.home.model->reply({Event::textDelta("quiet")});
    ASSERT_TRUE(runPass(*session.actor, "answer").accum);
    // One millisecond before the longer window ends, the stored card must still be empty.
    session.home.clock->advance(249ms);
    EXPECT_EQ(session.cachedBody("answer"), "");
    session.home.clock->advance(1ms);
    EXPECT_EQ(session.cachedBody("answer"), "quiet");

    // Turned on, observers hear one full change, one higher than the counter stood.
    const std::uint64_t counter = session.counter();
    session.actor->setUIObservationEnabled(true);
    Stream<SessionChange>& changes = session.changes;
    SessionChange first = nextChange(changes);
    EXPECT_EQ(first.kind, ChangeKind::full);
    EXPECT_LT(first.generation, counter) << "the observer's first change was its subscription's";
    const SessionChange on = nextChange(changes);
    EXPECT_EQ(on.kind, ChangeKind::full);
    EXPECT_EQ(on.generation, counter + 1);
}

TEST(SessionPublishing, AFullPublishAbsorbsAPendingPatch) {
    ObservedSession session;
    const std::uint64_t before = session.counter();
    // A tool card arriving within the window publishes everything at once.
    session.home.model->reply({Event::textDelta("Let me look"), Event::toolCallStart("c1", "read_file")});
    // The text opens a window and the tool call then publishes in full. The clock is never
    // advanced before the change is read, so that change cannot come from the window running out.
    ASSERT_TRUE(runPass(*session.actor, "answer").accum);
    const SessionChange full = nextChange(session.changes);
    EXPECT_EQ(full.kind, ChangeKind::full);
    EXPECT_EQ(full.generation, before + 1);
    EXPECT_EQ(session.cachedBody("answer"), "Let me look");
    EXPECT_EQ(session.home.clock->pendingTimerCount(), 0u) << "the window was closed";

    // Had the window survived, its patch would come now and the next card would be numbered before
    // + 3.
    session.home.clock->advance(1s);
    session.actor->appendScrollback(card("later", ScrollbackEntryKind::system));
    EXPECT_EQ(nextChange(session.changes).generation, before + 2) << "no patch followed";
}

TEST(SessionPublishing, PublishedSnapshotsCarryTheNewest120Cards) {
    SessionHome home;
    auto actor = home.activated(home.newSession());
    for (int i = 1; i <= 121; ++i)
        actor->appendScrollback(card(std::to_string(i), ScrollbackEntryKind::system));
    // Has to be read before snapshot() is called below, because that call stores the whole list in
    // place of the shortened one. Of the 121 cards only the oldest, "1", is dropped here.
    const std::vector<std::string> published = cardIds(*actor->cachedSnapshot());
    ASSERT_EQ(published.size(), 120u);
    EXPECT_EQ(published.front(), "2");
    EXPECT_EQ(published.back(), "121");
    EXPECT_EQ(actor->snapshot()->scrollback.size(), 121u);
    EXPECT_EQ(actor->cachedSnapshot()->scrollback.size(), 121u) << "the whole snapshot is stored too";
}

TEST(SessionPublishing, ACardBeyondTheNewest120StillPatchesWhileTheStoredSnapshotIsRebuilt) {
    ObservedSession session;
    for (int i = 1; i <= 120; ++i)
        session.actor->appendScrollback(card(std::to_string(i), ScrollbackEntryKind::system));
    // The added cards left 120 full changes on the stream; they are read off so that the next
    // change is the patch.
    session.drain();
    session.home.model->reply({Event::textDelta("far up")});
    ASSERT_TRUE(runPass(*session.actor, "answer").accum);
    session.home.clock->advance(66ms);
    const SessionChange patch = nextChange(session.changes);
    EXPECT_EQ(patch.kind, ChangeKind::streamPatch);
    // The patch brings the card itself, so the text reaches observers although the stored list,
    // now "1" to "120", has no room for the answer.
    EXPECT_EQ(patch.entry->body, "far up");
    const auto stored = session.actor->cachedSnapshot();
    EXPECT_EQ(stored->scrollback.size(), 120u);
    EXPECT_EQ(stored->card("answer"), nullptr);
}

TEST(SessionPublishing, AStreamedCardTheScrollbackLacksBecomesAFullChange) {
    ObservedSession session;
    session.home.model->reply({Event::textDelta("to nowhere")});
    // No card has this id, so there is nothing to patch when the window ends and a full change
    // goes out instead.
    ASSERT_TRUE(runPass(*session.actor, "missing-card").accum);
    session.home.clock->advance(66ms);
    EXPECT_EQ(nextChange(session.changes).kind, ChangeKind::full);
}

TEST(SessionPublishing, PublishingOffDropsAPendingPatchAndTellsNoOneWhileTheSnapshotFollows) {
    ObservedSession session;
    session.home.model->reply({Event::textDelta("half")});
    // The clock stands still after the pass, so the window is still open when publishing is turned
    // off.
    ASSERT_TRUE(runPass(*session.actor, "answer").accum);
    session.actor->setUIObservationEnabled(false);
    EXPECT_EQ(session.home.clock->pendingTimerCount(), 0u);
    EXPECT_EQ(session.cachedBody("answer"), "half") << "turning off stores the snapshot as it stands";
    // Read after turning off: the unseen card then makes it counter + 1 and turning on makes it
    // counter + 2.
    const std::uint64_t counter = session.counter();

    session.actor->appendScrollback(card("unseen", ScrollbackEntryKind::system));
    EXPECT_NE(session.actor->cachedSnapshot()->card("unseen"), nullptr);
    session.actor->setUIObservationEnabled(true);
    // The stream was drained in the constructor, so this being the next change shows that neither
    // turning off nor the unseen card was sent to it.
    const SessionChange on = nextChange(session.changes);
    EXPECT_EQ(on.kind, ChangeKind::full);
    EXPECT_EQ(on.generation, counter + 2) << "the unseen change advanced the counter; then one full";
}

TEST(SessionPublishing, ASlowSnapshotReaderNeverDelaysTheSession) {
    ObservedSession session;
    session.actor->appendScrollback(card("old-note", ScrollbackEntryKind::system, "before"));
    const std::shared_ptr<const SessionSnapshot> seen = session.actor->cachedSnapshot();
    // The ids are copied now, to be compared at the end with what the same snapshot holds then.
    const std::vector<std::string> seenIds = cardIds(*seen);

    // The reader holds its snapshot and does not let go until the session has done all its work.
    auto release = std::make_shared<OneShot<bool>>();
    // Signals that the reader has its snapshot. Without this wait the reader might take it after
    // the text has streamed, and its check for an empty body would fail.
    auto reading = std::make_shared<OneShot<bool>>();
    std::jthread reader([&session, release, reading] {
        const std::shared_ptr<const SessionSnapshot> held = session.actor->cachedSnapshot();
        reading->resume(true);
        release->wait();
        EXPECT_EQ(held->card("answer")->body, "") << "a held snapshot never changes";
    });
    ASSERT_TRUE(reading->waitFor(realTimeout));

    session.home.model->reply({Event::textDelta("streamed "), Event::textDelta("on")});
    ASSERT_TRUE(runPass(*session.actor, "answer").accum);
    for (int i = 0; i < 200; ++i)
        session.actor->appendScrollback(card("note-" + std::to_string(i), ScrollbackEntryKind::system));
    session.home.clock->advance(1s);
    // The reader is still blocked at this point, since it is released only on the next line. That
    // the session has got this far is the proof that it does not wait for readers.
    EXPECT_EQ(session.actor->cachedSnapshot()->card("note-199")->id, "note-199");
    release->resume(true);
    // Joined here so that the reader's own check has run before the test goes on.
    reader.join();
    EXPECT_EQ(cardIds(*seen), seenIds);
}

TEST(SessionPublishing, ReadersOnOtherThreadsAlwaysSeeWholeSnapshots) {
    ObservedSession session;
    const std::string reply(4'000, 'x');
    std::atomic<bool> done{false};
    std::vector<std::jthread> readers;
    std::atomic<int> badReads{0};
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            // The readers spin without pausing, to meet as many moments of publishing as they can.
            while (!done.load()) {
                const auto snapshot = session.actor->cachedSnapshot();
                const Scrollback::Card answer = snapshot->card("answer");
                // Each stored snapshot is one whole value: at most 120 cards, the answer a prefix.
                if (snapshot->scrollback.size() > SessionSnapshot::publishedCardCount ||
                    (answer && reply.compare(0, answer->body.size(), answer->body) != 0))
                    ++badReads;
            }
        });
    // Keeps taking changes while the session publishes, so that the stream is in use on another
    // thread as well.
    std::jthread changeReader([&] {
        while (!done.load() && session.changes.next()) {
        }
    });
    auto live = session.home.model->liveReply();
    auto pass = startPass(*session.actor, "answer");
    // 4000 characters in steps of 40 make 100 deltas. Every tenth one, at 0, 400 and so on up to
    // 3600, also moves the clock and adds a card, which mixes patches with full changes. That
    // makes 10 notes, so the answer stays among the newest 120 cards.
    for (std::size_t i = 0; i < reply.size(); i += 40) {
        live->yield(Event::textDelta(reply.substr(i, 40)));
        if (i % 400 == 0) {
            // Longer than the 66 ms window, so a window open at that moment comes to its end.
            session.home.clock->advance(70ms);
            session.actor->appendScrollback(card("note-" + std::to_string(i), ScrollbackEntryKind::system));
        }
    }
    live->finish();
    ASSERT_TRUE(waitFor(pass).accum);
    // Ends a window that the last deltas may have left open, so that the stored card holds the
    // whole reply.
    session.home.clock->advance(70ms);
    done.store(true);
    // The flag alone would not wake a reader that is blocked waiting for the next change;
    // cancelling the stream does.
    session.changes.cancel();
    // Destroying a jthread joins it, so no reader can still be counting when badReads is checked.
    readers.clear();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(session.actor->cachedSnapshot()->card("answer")->body, reply);
}

TEST(SessionPublishing, DashboardNotificationsCarryTheRowAndNumberUpwardAcrossActors) {
    SessionHome home;
    std::vector<SessionDashboardNotification> posted;
    // The handler writes to a local list by reference; it is filled when the main thread's queue
    // is run below.
    home.services.eventBus()->subscribe(
        std::string(SessionDashboardNotification::name), [&](const std::any& payload) {
            posted.push_back(std::any_cast<SessionDashboardNotification>(payload));
        });
    SessionSummary summary = home.newSession();
    summary.generatedTitle = "Fix the build";
    summary.pinned = true;
    {
        // The inner scope lets go of the first actor before the second is made for the same
        // session. The numbers must therefore not start again with a new actor.
        auto first = home.activated(summary);
        first->notifyDashboard();
        first->notifyDashboard();
    }
    // Opened for viewing only, which is why its row reports the inactive state and "Viewing
    // history" rather than "Ready".
    auto viewed = home.activated(summary, false);
    viewed->notifyDashboard();
    EXPECT_TRUE(posted.empty()) << "posted on the main thread";
    home.mainThread->runPending();

    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].seq, 1u);
    EXPECT_LT(posted[0].seq, posted[1].seq);
    EXPECT_LT(posted[1].seq, posted[2].seq) << "the session's new actor numbers after the old one";
    EXPECT_EQ(posted[0].sessionId, summary.info.id);
    EXPECT_EQ(posted[0].state, AgentRuntimeState::idle);
    EXPECT_EQ(posted[0].activityLine, "Ready");
    EXPECT_EQ(posted[0].model, "zori-4");
    EXPECT_EQ(posted[0].title, "Fix the build");
    EXPECT_EQ(posted[0].cwd, home.workspace);
    EXPECT_TRUE(posted[0].pinned);
    EXPECT_FALSE(posted[0].isRunning);
    EXPECT_EQ(posted[2].state, AgentRuntimeState::inactive);
    EXPECT_EQ(posted[2].activityLine, "Viewing history");
}

TEST(SessionPublishing, TheTurnNotificationPreviewsTheBestAnswerText) {
    SessionHome home;
    SessionSummary summary = home.newSession();
    summary.generatedTitle = "Refactor";
    auto actor = home.activated(summary);
    using Outcome = TurnNotificationService::Outcome;

    // Nothing answered yet: the activity line.
    actor->notifyTurnFinished(Outcome::failed, std::string());
    actor->appendScrollback(card("a1", ScrollbackEntryKind::assistant, "card answer"));
    actor->appendScrollback(card("a2", ScrollbackEntryKind::assistant, " \n"));
    // No-break and ideographic spaces are white space too.
    actor->appendScrollback(card("a3", ScrollbackEntryKind::assistant, "\u00a0\u3000\n"));
    // With no preferred text, the newest assistant card with visible text is used: a3 and a2 hold
    // only white space, so the choice falls on a1.
    actor->notifyTurnFinished(Outcome::completed, std::nullopt);
    // A text handed in by the caller wins over the cards, although a1 would still do.
    actor->notifyTurnFinished(Outcome::needsInput, std::string("preferred"));
    EXPECT_TRUE(home.turnNotifications->calls().empty()) << "posted on the main thread";
    home.mainThread->runPending();

    const std::string id = actor->id();
    // The first call keeps "Ready" even though cards were added before the queue ran: the preview
    // is chosen when the call is made, not when it is posted.
    EXPECT_EQ(home.turnNotifications->calls(), (std::vector<RecordingTurnNotifications::Call>{
                                                   {id, "Refactor", "Ready", Outcome::failed},
                                                   {id, "Refactor", "card answer", Outcome::completed},
                                                   {id, "Refactor", "preferred", Outcome::needsInput},
                                               }));
}

} // namespace

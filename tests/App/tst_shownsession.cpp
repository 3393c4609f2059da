// The shown session: the active snapshot and its chrome, selecting and binding sessions over a real
// session manager (two ManualExecutors: each step runs when the test pumps it), the live change feed
// and a long stream end to end.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"

#include "Engine/Session/SubmitResult.hpp"
#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceTestSupport.hpp"
#include "Storage/SessionCacheStore.hpp"
#include "support/ChatStreamReplies.hpp"
#include "support/FakeHttpServer.hpp"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <set>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Runs the app model under QtTest and checks that the snapshot, the list and the chrome on show
// agree with what was published. Some tests hand built snapshots straight to the model or to a
// bare ShownSession. The others store sessions, select them by row, and let the bound session
// actor publish into the shown copy. In the latter, queued work advances only when the test pumps,
// so two calls with no pump between them form a race with a fixed order. Cards are shared
// immutable objects: a changed card is a new object, and the helpers here build such cards, copy
// them by value and probe whether a bound session still publishes.
Scrollback::Card card(std::string id, std::string body = {}) {
    ScrollbackEntry entry;
    entry.id = std::move(id);
    entry.body = std::move(body);
    return std::make_shared<const ScrollbackEntry>(std::move(entry));
}

// Copies the entries out of their shared cards, so two lists compare by content even when the
// cards were rebuilt as new objects, and the result outlives the snapshot it came from.
std::vector<ScrollbackEntry> cardsOf(const SessionSnapshot& snapshot) {
    std::vector<ScrollbackEntry> cards;
    for (const Scrollback::Card& card : snapshot.scrollback) {
        cards.push_back(*card);
    }
    return cards;
}

// Card ids run from c0 to c(cards - 1), oldest first, with empty bodies. Two calls with the same
// arguments give equal content in separate card objects.
SessionSnapshot snapshotOf(std::string id, int cards) {
    SessionSnapshot snapshot;
    snapshot.summary = SessionSummary(SessionInfo{std::move(id), "/w"}, "zori-4", Date{}, Date{});
    snapshot.summary.generatedTitle = "Title";
    snapshot.model = "zori-4";
    for (int i = 0; i < cards; ++i) {
        snapshot.scrollback.push_back(card("c" + std::to_string(i)));
    }
    return snapshot;
}

// Records the calls the live feed makes into billing and the processes panel.
class RecordingAppModel : public AppModel {
  public:
    using AppModel::AppModel;
    // One entry per call, in call order: the size counts the calls and the last entry is the
    // newest epoch.
    std::vector<std::int64_t> billingEpochs;
    int pollsStarted = 0;

  protected:
    // Does not call the base class, so a test sees the request for a refresh without the refresh
    // itself running.
    void refreshBillingAfterTurn(const std::string&, std::int64_t turnEpoch) override {
        billingEpochs.push_back(turnEpoch);
    }
    // Returns at once, so what is counted is how often a poll was started, not how long it went
    // on.
    void pollProcessItems(const std::string&, std::stop_token) override { ++pollsStarted; }
};

// An app over stored sessions, started, with a scripted model behind the router, whose model
// records the calls into later work.
struct SessionsApp : ScriptedSessions {
    // setup() is evaluated as an argument of the base constructor, before any member exists, which
    // is why it is static.
    explicit SessionsApp(int sessions) : ScriptedSessions(sessions, setup()) {}

    static AppHarness::Setup setup() {
        AppHarness::Setup setup;
        // The factory decides the concrete type of the app's model, and the cast in model()
        // depends on this choice.
        setup.makeModel = [](AppModel::Services services) {
            return std::make_unique<RecordingAppModel>(services);
        };
        return setup;
    }

    // An unchecked downcast, valid only while setup() installs a factory that returns this type.
    // With another model type the behaviour would be undefined.
    RecordingAppModel& model() { return static_cast<RecordingAppModel&>(*app.model); }

    // The bound session publishes: a note it adds reaches the shown copy.
    bool boundSessionPublishes(const std::string& title) {
        // Binding may still be queued after a selection, and the note needs a bound session to go
        // to. Giving up here returns false, so the caller's QVERIFY fails instead of a null
        // pointer being used.
        if (!pumpUntil([&] { return app.model->boundSession() != nullptr; })) {
            return false;
        }
        // The note goes to the actor, not to the model, so it can only appear in the shown copy if
        // the actor's publishing is switched on and the live feed is connected.
        app.model->boundSession()->appendNoteCard(title, "body");
        return pumpUntil([&] {
            // Only the last card is compared, so each call needs a title that is not already at
            // the end of the list, or the wait could succeed on an older note.
            const auto& shown = app.model->activeSessionSnapshot();
            return shown && !shown->scrollback.empty() && shown->scrollback.back()->title == title;
        });
    }
};

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data fills the table whose rows its
// namesake reads with QFETCH. Every test builds its own app or ShownSession, so no state passes
// from one to the next.
class ShownSessionTest : public QObject {
    Q_OBJECT

  private slots:
    void sameSnapshotTwiceIsShownOnceAndCachedTwice() {
        AppHarness app;
        AppModel& model = *app.model;
        QSignalSpy shown(model.activeSession(), &ShownSession::changed);
        QSignalSpy rows(model.activeSession()->scrollback(), &QAbstractItemModel::rowsInserted);
        QSignalSpy chrome(&model, &AppModel::sessionChromeChanged);
        model.setActiveSessionSnapshot(snapshotOf("s1", 3));
        // Taken as a baseline because the number of insert signals for a first show is not what is
        // tested; only the second show must add none.
        const auto inserted = rows.count();
        // Built afresh, so its cards are different objects with the same content. A sameness test
        // on card addresses would see a change here and raise the counts below.
        model.setActiveSessionSnapshot(snapshotOf("s1", 3));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(rows.count(), inserted);
        QCOMPARE(chrome.count(), 1);
        QCOMPARE(model.sessionChrome().title, QString("Title"));
        QCOMPARE(model.snapshotCache().at("s1").scrollback.size(), 3u);
    }

    // A rename or a model switch publishes nothing else that the sameness test looks at: it must
    // still reach the toolbar.
    void titleOrModelAloneReachTheChrome_data() {
        // True changes only the title, false changes only the model id; the test then checks that
        // the other value stayed as it was.
        QTest::addColumn<bool>("title");
        QTest::newRow("title") << true;
        QTest::newRow("model") << false;
    }
    void titleOrModelAloneReachTheChrome() {
        QFETCH(bool, title);
        AppHarness app;
        AppModel& model = *app.model;
        model.setActiveSessionSnapshot(snapshotOf("s1", 2));
        SessionSnapshot next = snapshotOf("s1", 2);
        // Takes over the very cards on show, so the one difference between the two snapshots is
        // the field changed below.
        next.scrollback = model.activeSessionSnapshot()->scrollback;
        if (title) {
            next.summary.generatedTitle = "Renamed";
        } else {
            next.model = "zori-5";
        }
        model.setActiveSessionSnapshot(next);
        QCOMPARE(model.sessionChrome().title, title ? QString("Renamed") : QString("Title"));
        QCOMPARE(model.sessionChrome().modelId, title ? QString("zori-4") : QString("zori-5"));
        // The model id is held in two places, the chrome and the shown session, and both have to
        // follow a switch.
        QCOMPARE(model.activeSession()->model(), title ? QString("zori-4") : QString("zori-5"));
    }

    void activityLineAloneChangesOnlyTheLabel() {
        AppHarness app;
        AppModel& model = *app.model;
        SessionSnapshot running = snapshotOf("s1", 1);
        running.isRunning = true;
        running.activityLine = "Thinking…";
        model.setActiveSessionSnapshot(running);
        // Attached after the first show, so it counts only what the new activity line causes.
        QSignalSpy shown(model.activeSession(), &ShownSession::changed);
        running.activityLine = "Calling read_file…";
        model.setActiveSessionSnapshot(running);
        QCOMPARE(shown.count(), 0);
        // The chrome carries a general label derived from the line, while the cache below keeps
        // the exact text with the tool's name.
        QCOMPARE(model.sessionChrome().activityLabel, QString("Running tools…"));
        QCOMPARE(model.snapshotCache().at("s1").activityLine, std::string("Calling read_file…"));
    }

    void capAndNone() {
        AppHarness app;
        AppModel& model = *app.model;
        QSignalSpy chrome(&model, &AppModel::sessionChromeChanged);
        model.setActiveSessionSnapshot(std::nullopt);
        QCOMPARE(chrome.count(), 0); // no session shown: the chrome stays
        // The ids run from c0 to c120. The cap of 120 drops the oldest, c0, which leaves c1 at the
        // front.
        model.setActiveSessionSnapshot(snapshotOf("s1", 121));
        QCOMPARE(model.activeSessionSnapshot()->scrollback.size(), 120u);
        QCOMPARE(model.activeSessionSnapshot()->scrollback.front()->id, std::string("c1"));
        QCOMPARE(model.activeSession()->scrollback()->count(), 120);
        // Unlike the first call with no snapshot, a session is on show now, so the chrome goes
        // back to its default and the list is emptied.
        model.setActiveSessionSnapshot(std::nullopt);
        QCOMPARE(model.sessionChrome(), SessionChrome());
        QVERIFY(!model.activeSession()->present());
        QCOMPARE(model.activeSession()->scrollback()->count(), 0);
    }

    void aSelectionOvertakenBeforeItOpensIsNeitherBoundNorWarm() {
        SessionsApp sessions(4);
        AppModel& model = *sessions.app.model;
        model.selectSession(sessions.id(0));
        // No pump since the first selection, so that one has not been carried through when this
        // one overtakes it.
        model.selectSession(sessions.id(3));
        sessions.app.pump();
        QCOMPARE(sessions.boundId(), sessions.ids[3]);
        // Four sessions keep row 0 from being a neighbour of row 3. It could be warm only as a
        // leftover of the overtaken selection, so its absence proves that selection was dropped.
        QVERIFY(!model.warmSessions().contains(sessions.ids[0]));
        QVERIFY(model.warmSessions().contains(sessions.ids[2])); // the neighbour above
        QVERIFY(sessions.boundSessionPublishes("after the race"));
    }

    void aWarmSelectionIsBoundAtOnceAndReselectingLeavesTheGeneration() {
        SessionsApp sessions(3);
        AppModel& model = *sessions.app.model;
        // The pump after this binds row 0 and also lets the warm-up open its neighbour, row 1,
        // which the next selection relies on.
        model.selectSession(sessions.id(0));
        sessions.app.pump();
        QVERIFY(model.warmSessions().contains(sessions.ids[1]));
        model.selectSession(sessions.id(1));
        // Checked with no pump after the selection: a warm session is bound inside selectSession
        // itself, not by queued work.
        QCOMPARE(sessions.boundId(), sessions.ids[1]);
        QCOMPARE(model.selectedSessionId(), sessions.id(1));
        sessions.app.pump();
        // Read after the queue is drained, so a difference afterwards could come only from
        // selecting the same session again.
        const auto generation = model.openGeneration();
        model.selectSession(sessions.id(1));
        QCOMPARE(model.openGeneration(), generation);
        QVERIFY(sessions.boundSessionPublishes("warm"));
    }

    // A neighbour of a long history is not opened ahead, where it would hold its whole conversation:
    // its history is read when it is selected.
    void aNeighbourOfALongHistoryIsReadWhenItIsOpened() {
        SessionsApp sessions(2);
        AppModel& model = *sessions.app.model;
        const std::string longId = sessions.ids[1];
        // 5 << 20 is 5,242,880 characters, so the stored history is about 5 MiB.
        const std::string longAnswer(5 << 20, 'a');
        sessions.app.core->sessions().rewriteHistory(
            {{.role = MessageRole::user, .content = "Tell me at length"},
             {.role = MessageRole::assistant, .content = longAnswer}},
            longId, sessions.workspace);
        QVERIFY(sessions.show(0));
        sessions.app.pump();
        // Both holders are checked: the model's warm set and the session manager. An actor alive
        // in either would keep the long conversation in memory.
        QVERIFY(!model.warmSessions().contains(longId));
        QVERIFY(!sessions.app.manager->liveSession(longId));

        QVERIFY(sessions.show(1));
        // Waits for the entire answer, so being left out of the warm-up must not shorten what the
        // user sees on opening the session.
        QVERIFY(sessions.pumpUntil([&] {
            const auto& shown = model.activeSessionSnapshot();
            return shown && !shown->scrollback.empty() && shown->scrollback.back()->body == longAnswer;
        }));
    }

    // Leaving A and coming straight back: A's release and A's new binding reach the session in the
    // order they were issued, so A ends publishing.
    void releaseAgainstAnImmediateRebindEndsPublishing() {
        SessionsApp sessions(2);
        AppModel& model = *sessions.app.model;
        model.selectSession(sessions.id(0));
        sessions.app.pump();
        // This selection and the next are issued with no pump between them, so A's release and its
        // new binding can both be outstanding. Were the release to take effect last, A would be
        // bound but silent, and the final note would never show.
        model.selectSession(sessions.id(1));
        model.selectSession(sessions.id(0));
        sessions.app.pump();
        QCOMPARE(sessions.boundId(), sessions.ids[0]);
        QVERIFY(sessions.boundSessionPublishes("back again"));
    }

    // The user selects a neighbour while the warm-up opens it: the warm-up must not switch off the
    // publishing of what is now the bound session.
    void warmupAgainstSelectingTheNeighbourEndsPublishing() {
        SessionsApp sessions(2);
        AppModel& model = *sessions.app.model;
        model.selectSession(sessions.id(0));
        const std::string neighbour = sessions.ids[1];
        // Step until A is bound: the warm-up of its neighbour has just queued its cache read, and the
        // user's selection of that neighbour opens and binds it before the warm-up comes back.
        while (!model.boundSession()) {
            // Steps the two executors by hand in place of pump(), which would carry the warm-up to
            // its end. The loop stops in the first round that leaves a session bound.
            sessions.app.manualWorkers->runPending();
            sessions.app.manualMain->runPending();
        }
        // Confirms the race is really set up: if the neighbour were already warm, the selection
        // below would take the warm path and test nothing new.
        QVERIFY(!model.warmSessions().contains(neighbour));
        model.selectSession(sessions.id(1));
        sessions.app.pump();
        QCOMPARE(sessions.boundId(), neighbour);
        QVERIFY(sessions.boundSessionPublishes("neighbour"));
    }

    // Sessions the user has moved on from are let go beyond the bounds, the oldest first, and open
    // again from disk with the cards they had.
    void sessionsLeftBehindAreLetGoAndReopenWithTheirCards() {
        // Row 0 must fall outside both limits once the later rows have been shown. If
        // keptIdleSessions or keptSnapshots grows, this count may have to grow with it.
        SessionsApp sessions(12);
        AppModel& model = *sessions.app.model;
        const std::string first = sessions.ids[0];
        // The table gives the session more than plain text to restore, so the comparison after
        // reopening also covers how such an answer is rebuilt from the stored history.
        sessions.app.core->sessions().rewriteHistory(
            {{.role = MessageRole::user, .content = "Show me the figures"},
             {.role = MessageRole::assistant, .content = "| a | b |\n|---|---|\n| 1 | 2 |"}},
            first, sessions.workspace);
        QVERIFY(sessions.show(0));
        QVERIFY(sessions.pumpUntil([&] { return model.activeSessionSnapshot()->scrollback.size() >= 2; }));
        // Copied by value, because the snapshot and its cards are dropped while the other sessions
        // are visited.
        const std::vector<ScrollbackEntry> cards = cardsOf(*model.activeSessionSnapshot());
        // A weak pointer, so the test does not itself keep the actor alive; with a shared one the
        // wait for expired() could never succeed.
        std::weak_ptr<SessionActor> firstActor = model.boundSession();

        for (int row = 1; row < 12; ++row) {
            QVERIFY(sessions.show(row));
            sessions.app.pump();
            // The bounds are checked after every step, not just at the end, so a set that
            // overshoots and is trimmed later would fail too.
            QVERIFY(model.warmSessions().size() <= AppModel::keptIdleSessions + 1);
            QVERIFY(model.snapshotCache().size() <= AppModel::keptSnapshots + 1);
        }
        QVERIFY(model.warmSessions().contains(sessions.ids[10])); // shown just before
        QVERIFY(!model.warmSessions().contains(first));
        QVERIFY(!model.snapshotCache().contains(first));
        // The actor may still be referenced by queued work after it leaves the warm set, so its
        // end is waited for rather than checked at once.
        QVERIFY(sessions.pumpUntil([&] { return firstActor.expired(); }));
        QCOMPARE(sessions.app.manager->liveSession(first), nullptr);

        QVERIFY(sessions.show(0));
        QVERIFY(sessions.pumpUntil([&] { return model.activeSessionSnapshot()->scrollback.size() >= 2; }));
        // Equality of content, field by field: the reopened session has built new card objects.
        QCOMPARE(cardsOf(*model.activeSessionSnapshot()), cards);
        QVERIFY(sessions.boundSessionPublishes("reopened"));
    }

    // The two rows are two reasons to stay open: a turn still running while the others are
    // visited, and a turn that has already finished during this run.
    void busySessionsStayOpenWhateverTheBounds_data() {
        QTest::addColumn<bool>("turnEnds");
        QTest::newRow("a turn running") << false;
        QTest::newRow("worked in this run") << true;
    }

    void busySessionsStayOpenWhateverTheBounds() {
        QFETCH(bool, turnEnds);
        SessionsApp sessions(10);
        AppModel& model = *sessions.app.model;
        QVERIFY(sessions.show(0));
        // The shared pointer keeps the actor alive in any case, so the checks below ask whether
        // the model and the manager still hold this same actor, not whether it exists.
        const std::shared_ptr<SessionActor> busy = model.boundSession();
        // Arranged before the submit, so that the turn's request finds it. The turn then stays
        // running until finish() is called.
        auto reply = sessions.backend->liveReply();
        busy->submit("go", {}, SubmitMode::auto_);
        QVERIFY(sessions.pumpUntil([&] { return model.activeSessionSnapshot()->isRunning; }));
        if (turnEnds) {
            reply->yield(SampleEvent::textDelta("done"));
            reply->finish();
            QVERIFY(sessions.settled(sessions.ids[0]));
        }
        // Nine further sessions are shown in turn, putting the pressure on the limits that would
        // release an idle session.
        for (int row = 1; row < 10; ++row) {
            QVERIFY(sessions.show(row));
            sessions.app.pump();
        }
        QCOMPARE(model.warmSessions().at(sessions.ids[0]), busy);
        QCOMPARE(sessions.app.manager->liveSession(sessions.ids[0]), busy);
        QVERIFY(model.snapshotCache().contains(sessions.ids[0]));
        // In this row the turn ends while another session is on show, so its text arrives in a
        // session that is open but not displayed.
        if (!turnEnds) {
            reply->yield(SampleEvent::textDelta("done"));
            reply->finish();
            QVERIFY(sessions.settled(sessions.ids[0]));
        }
        QVERIFY(sessions.show(0));
        // Same actor as before, so showing the session again did not reopen it from disk.
        QCOMPARE(model.boundSession(), busy);
        QVERIFY(sessions.pumpUntil(
            [&] { return model.activeSessionSnapshot()->scrollback.back()->body == "done"; }));
    }

    void aColdOpenShowsTheNewest120CachedCardsFirst() {
        SessionsApp sessions(1);
        AppModel& model = *sessions.app.model;
        std::vector<ScrollbackEntry> cached;
        // Ids run from cached0 to cached149. The newest 120 of these 150 begin at cached30, since
        // 150 - 120 = 30.
        for (int i = 0; i < 150; ++i) {
            cached.push_back(ScrollbackEntry{.id = "cached" + std::to_string(i), .body = "x"});
        }
        sessions.app.core->sessionCache().saveScrollbackNow(
            sessions.ids[0], cached, {.cwd = "/w", .title = "t", .modelId = "cached-model"});
        // Makes sure the cache can be read back first; otherwise a failure below would not tell a
        // bad write from a bad display.
        QVERIFY(sessions.app.core->sessionCache().cachedSession(sessions.ids[0], std::nullopt));
        // What the column shows before the session is bound: the cached cards (watched on the cards
        // too: the placeholder's scalars can equal the cached snapshot's).
        std::optional<SessionSnapshot> beforeBinding;
        // Keeps the latest state seen while no session is bound and ignores everything after that,
        // so the live session's snapshot cannot overwrite it.
        const auto record = [&] {
            if (!model.boundSession() && model.activeSessionSnapshot()) {
                beforeBinding = model.activeSessionSnapshot();
            }
        };
        QObject::connect(model.activeSession(), &ShownSession::changed, record);
        QObject::connect(model.activeSession()->scrollback(), &ScrollbackModel::countChanged, record);
        model.selectSession(sessions.id(0));
        sessions.app.pump();
        QVERIFY(beforeBinding);
        QCOMPARE(beforeBinding->scrollback.size(), 120u);
        QCOMPARE(beforeBinding->scrollback.front()->id, std::string("cached30"));
        QCOMPARE(beforeBinding->activityLine, std::string("Viewing history"));
        QCOMPARE(beforeBinding->model, std::string("cached-model"));
        sessions.app.pump();
        QCOMPARE(sessions.boundId(), sessions.ids[0]);
    }

    void aCachedSnapshotNeverReplacesALongerOne() {
        SessionsApp sessions(1);
        AppModel& model = *sessions.app.model;
        // The stored copy has one card and the copy in memory, added next, has five. The shorter
        // one must not win merely because it is read later.
        sessions.app.core->sessionCache().saveScrollbackNow(sessions.ids[0], {ScrollbackEntry{.id = "one"}},
                                                            {});
        model.cacheSnapshot(snapshotOf(sessions.ids[0], 5));
        std::vector<std::size_t> shownBeforeBinding;
        QObject::connect(model.activeSession()->scrollback(), &ScrollbackModel::countChanged, [&] {
            if (!model.boundSession()) {
                shownBeforeBinding.push_back(model.activeSessionSnapshot()->scrollback.size());
            }
        });
        model.selectSession(sessions.id(0));
        sessions.app.pump();
        // The braces make a list with the single element 5: the card count changed exactly once
        // before binding, straight to five, and the one-card copy never appeared.
        QCOMPARE(shownBeforeBinding, std::vector<std::size_t>{5});
    }

    // Whether a cached copy exists decides the outcome: with cards the selection and the column
    // stay, without them both are cleared. The status message is the same in both rows.
    void sessionNotFound_data() {
        QTest::addColumn<bool>("withCards");
        QTest::newRow("empty column") << false;
        QTest::newRow("cached cards") << true;
    }
    void sessionNotFound() {
        QFETCH(bool, withCards);
        SessionsApp sessions(1);
        AppModel& model = *sessions.app.model;
        if (withCards) {
            // Only the model's memory knows this id; it is not one of the stored sessions, so
            // opening it fails although there are cards to show.
            model.cacheSnapshot(snapshotOf("4b7d0c55-0000-4000-8000-000000000000", 2));
        }
        model.selectSession("4b7d0c55-0000-4000-8000-000000000000");
        sessions.app.pump();
        QCOMPARE(model.statusMessage(), QString("Session not found"));
        QCOMPARE(model.selectedSessionId().isEmpty(), !withCards);
        QCOMPARE(model.activeSession()->present(), withCards);
    }

    void quittingWritesTheBoundSessionsCardsToTheCache() {
        SessionsApp sessions(1);
        AppModel& model = *sessions.app.model;
        model.selectSession(sessions.id(0));
        QVERIFY(sessions.boundSessionPublishes("kept at quit"));
        // The pump that follows lets any queued part of the write finish before the cache is read
        // back.
        model.persistSessionCaches();
        sessions.app.pump();
        const auto cached = sessions.app.core->sessionCache().cachedSession(sessions.ids[0], std::nullopt);
        QVERIFY(cached);
        QCOMPARE(cached->scrollback.back().title, std::string("kept at quit"));
    }

    void theFeedCallsBillingPerTurnAndPollsOncePerRun() {
        SessionsApp sessions(1);
        RecordingAppModel& model = sessions.model();
        model.selectSession(sessions.id(0));
        QVERIFY(sessions.pumpUntil([&] { return !model.billingEpochs.empty(); }));
        QCOMPARE(model.billingEpochs.size(), 1u); // the first full change
        // The note publishes a change without starting a turn, so the epoch stays the same and no
        // second billing call may follow.
        QVERIFY(sessions.boundSessionPublishes("same epoch"));
        QCOMPARE(model.billingEpochs.size(), 1u);

        // A reply held open keeps the turn running long enough for the polling to be observed, and
        // finish() then ends it.
        auto reply = sessions.backend->liveReply();
        model.boundSession()->submit("go", {}, SubmitMode::auto_);
        QVERIFY(sessions.pumpUntil([&] { return model.isPollingProcesses(); }));
        reply->yield(SampleEvent::textDelta("done"));
        reply->finish();
        QVERIFY(sessions.pumpUntil([&] { return !model.activeSessionSnapshot()->isRunning; }));
        QVERIFY(!model.isPollingProcesses());
        QCOMPARE(model.pollsStarted, 1); // however many full changes showed the turn running
        QCOMPARE(model.billingEpochs.back(), model.activeSessionSnapshot()->turnEpoch);
        // A lower bound: one call from the opening and at least one from the turn. The line above
        // fixes which epoch must come last.
        QVERIFY(model.billingEpochs.size() >= 2u);
    }

    // Copies that name one card id twice, reordered, grown and cut: the lists end as the copy, row for
    // row, every time (a list once kept one row per id, and the next patch wrote past its end).
    void listsNamingAnIdTwiceEndAsTheCopy() {
        ShownSession shown;
        // The tester follows the signals of every insert, move and removal and fails the test if
        // they disagree with the rows, so the steps between two states are checked as well as the
        // end state.
        QAbstractItemModelTester cards(shown.scrollback(),
                                       QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester todos(shown.todos(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Each step is patched from the one before: a row appended, then a cut with a reorder,
        // then one id in all rows, then growth around it, then empty, and up again from nothing. A
        // mapping from id to a single row breaks as soon as X stands in two rows.
        const std::vector<std::vector<std::string>> steps{
            {"a", "X", "b", "X"},
            {"a", "X", "b", "X", "c"},
            {"X", "a", "X"},
            {"X", "X", "X"},
            {"b", "X", "a", "X", "X"},
            {},
            {"a"},
            {"X", "X"},
        };
        for (std::size_t step = 0; step < steps.size(); ++step) {
            SessionSnapshot next = snapshotOf("s1", 0);
            for (const std::string& id : steps[step]) {
                // The step number goes into the text, so X reads X0 in the first step and X1 in
                // the second; a row left over from an earlier step is noticed even though its id
                // still matches.
                next.scrollback.push_back(card(id, id + std::to_string(step)));
                next.todos.push_back(TodoItem{id, id + std::to_string(step)});
            }
            shown.show(next);
            // The step number is the failure message, as the loop would otherwise not say which
            // transition went wrong.
            QVERIFY2(shown.scrollback()->cards() == next.scrollback, qPrintable(QString::number(step)));
            QCOMPARE(shown.todos()->rowCount(), static_cast<int>(next.todos.size()));
            for (int row = 0; row < shown.todos()->rowCount(); ++row) {
                QCOMPARE(shown.todos()->data(shown.todos()->index(row), TodoModel::ContentRole).toString(),
                         QString::fromStdString(next.todos[static_cast<std::size_t>(row)].content));
            }
        }
    }

    // A patch whose row of the copy or of the list does not hold its card changes nothing.
    void aPatchOffItsRowChangesNothing() {
        ShownSession shown;
        SessionSnapshot next = snapshotOf("s1", 2);
        shown.show(next);
        // The snapshot has rows 0 and 1, so row 2 is one past the end even though the id c1
        // exists.
        QVERIFY(!shown.patch(2, card("c1", "past the end"), "", AgentRuntimeState::working, true));
        // Row 0 exists but holds c0, so position alone is not enough: the id has to match as well.
        QVERIFY(!shown.patch(0, card("c1", "another card's row"), "", AgentRuntimeState::working, true));
        // The list makes its own check and does not rely on the caller having made one.
        QVERIFY(!shown.scrollback()->replace(5, card("c0", "past the end")));
        QVERIFY(shown.scrollback()->cards() == next.scrollback);
        // The refused patches also carried a running state, which must be rejected together with
        // the card and not applied on its own.
        QVERIFY(!shown.isRunning());
        QVERIFY(shown.patch(1, card("c1", "its own row"), "", AgentRuntimeState::working, true));
        QCOMPARE(shown.scrollback()->cards()[1]->body, std::string("its own row"));
        // After an accepted patch the list and the copy must hold the same card, or a later show
        // would compare against a stale one.
        QVERIFY(shown.scrollback()->cards() == shown.snapshot()->scrollback);
    }

    // Views of the list (the session screen's fold) read the copy when the list says a row changed:
    // by then the copy holds the patched card, or the latest delta of a stream never shows.
    void aPatchedRowAnnouncesTheCopyAlreadyPatched() {
        ShownSession shown;
        shown.show(snapshotOf("s1", 2));
        std::vector<std::string> seen;
        connect(shown.scrollback(), &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& from) {
            // Reads the copy from inside the signal handler, which catches the order of the two
            // updates. Were the list changed first, this would record the previous body, one delta
            // behind.
            seen.push_back(shown.snapshot()->scrollback[from.row()]->body);
        });
        QVERIFY(shown.patch(1, card("c1", "streamed"), "", AgentRuntimeState::working, true));
        QVERIFY(shown.patch(1, card("c1", "streamed further"), "", AgentRuntimeState::working, true));
        QCOMPARE(seen, (std::vector<std::string>{"streamed", "streamed further"}));
    }

    // A model server that reuses a call id in the next turn (after its first turn failed): the shown
    // list stays the session's cards row for row while the second call streams into its own card.
    void aCallIdReusedInTheNextTurnKeepsTheShownListWhole() {
        SessionsApp sessions(1);
        AppModel& model = *sessions.app.model;
        ScrollbackModel* list = model.activeSession()->scrollback();
        // Attached before the selection, so the rows added on opening the session are checked too.
        QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.selectSession(sessions.id(0));
        QVERIFY(sessions.pumpUntil([&] { return model.boundSession() && model.activeSession()->present(); }));
        auto session = model.boundSession();
        const auto listIsTheCopy = [&] {
            const auto& shown = model.activeSessionSnapshot();
            return shown && list->cards() == shown->scrollback;
        };
        // Searches from the end because both turns give their call the id X: only the position
        // tells the second call's card from the first one's.
        const auto newestToolCard = [&]() -> Scrollback::Card {
            const auto& shown = model.activeSessionSnapshot();
            if (!shown) {
                return nullptr;
            }
            for (auto at = shown->scrollback.rbegin(); at != shown->scrollback.rend(); ++at) {
                if ((*at)->kind == ScrollbackEntryKind::tool) {
                    return *at;
                }
            }
            return nullptr;
        };
        const std::string arguments = R"({"path":"."})";

        // The request after the call finds no reply and fails, as a server answering 500 does.
        sessions.backend->reply({SampleEvent::toolCallStart("X", "list_dir"),
                                 SampleEvent::toolCallFinish({"X", "list_dir", arguments})});
        session->submit("list", {}, SubmitMode::auto_);
        QVERIFY(sessions.pumpUntil([&] {
            // Waits on the engine's own snapshot, which can be ahead of the shown one; the next
            // wait lets the shown copy and the list come together again.
            const auto stored = session->cachedSnapshot();
            return stored && !stored->isRunning && stored->state == AgentRuntimeState::failed;
        }));
        QVERIFY(sessions.pumpUntil(listIsTheCopy));

        // Replies serve requests in the order they are set up: the live one answers the new prompt
        // with a tool call, and the fixed text below answers the request made once the tool has
        // run.
        auto reply = sessions.backend->liveReply();
        sessions.backend->reply({SampleEvent::textDelta("Listed.")});
        session->submit("again", {}, SubmitMode::auto_);
        reply->yield(SampleEvent::toolCallStart("X", "list_dir"));
        std::string streamed;
        // The pieces join to {"path":"."}. After each one the newest tool card must hold exactly
        // the text so far, which fails if a delta lands in the first turn's card.
        for (const std::string piece : {R"({"pa)", R"(th":)", R"("."})"}) {
            streamed += piece;
            reply->yield(SampleEvent::toolCallArgsDelta("X", piece));
            QVERIFY(sessions.pumpUntil([&] {
                const Scrollback::Card newest = newestToolCard();
                return newest && newest->body == streamed;
            }));
            // Checked after every piece, since a list that goes wrong in the middle of a stream
            // might look right again at the end.
            QVERIFY(listIsTheCopy());
        }
        reply->yield(SampleEvent::toolCallFinish({"X", "list_dir", arguments}));
        reply->finish();
        QVERIFY(sessions.pumpUntil([&] {
            const auto stored = session->cachedSnapshot();
            const auto& shown = model.activeSessionSnapshot();
            return stored && !stored->isRunning && shown && !shown->isRunning &&
                   shown->scrollback.back()->body == "Listed.";
        }));
        QVERIFY(listIsTheCopy());
        std::set<std::string> ids;
        int calls = 0;
        for (const Scrollback::Card& shownCard : model.activeSessionSnapshot()->scrollback) {
            ids.insert(shownCard->id);
            if (shownCard->toolCallId == std::optional<std::string>("X")) {
                ++calls;
                QCOMPARE(shownCard->status, std::optional<std::string>("done"));
            }
        }
        QCOMPARE(calls, 2);
        // As many distinct ids as cards means no card id is repeated, although two cards share the
        // call id X.
        QCOMPARE(ids.size(), model.activeSessionSnapshot()->scrollback.size());
    }

    // The window's crash against a loopback server that reuses a call id: turn 1 runs `ls` as X
    // (allowed without asking) and the next request gets HTTP 500; turn 2 calls a command that asks
    // permission, as X again. The shown list is the copy row for row at every step, and each call keeps a
    // card of its own to the end.
    void aLoopbackServerReusingACallIdKeepsTheWindowWhole() {
        FakeHttpServer server;
        const std::string chat = "/v1/chat/completions";
        // Four replies are queued on one path for four requests: the first turn's call and its
        // failing follow-up, then the second turn's call and its closing answer.
        server.enqueue(chat, commandCalls({{"X", "ls"}}));
        server.enqueue(chat, FakeReply::withBody(500, R"({"error":{"message":"upstream broke"}})",
                                                 {{"Content-Type", "application/json"}}));
        server.enqueue(chat, commandCalls({{"X", "touch made.txt"}}));
        server.enqueue(chat, answerReply("Made it."));
        AppHarness::Setup setup = SessionsApp::setup();
        setup.baseURL = server.baseUrl() + "/v1";
        ScriptedSessions sessions(1, setup);
        // Replaces the scripted model with a real HTTP client, so the replies pass through actual
        // request and stream parsing. It has to happen before the first submit.
        sessions.app.core->router().configure(
            std::make_shared<SamplerClient>(std::make_shared<FakeTokens>()));
        AppModel& model = *sessions.app.model;
        ScrollbackModel* list = model.activeSession()->scrollback();
        QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The session must be on show before the polling helper below is used, because that helper
        // counts a missing snapshot as a mismatch.
        QVERIFY(sessions.show(0));
        auto session = model.boundSession();
        bool listWasTheCopy = true;
        const auto pumpUntil = [&](const std::function<bool()>& done) {
            return sessions.pumpUntil([&] {
                const auto& shown = model.activeSessionSnapshot();
                // Once false it stays false, so a mismatch at any poll fails the test at the end,
                // even if the list recovers. It is evaluated before the condition, so the last
                // poll counts too.
                listWasTheCopy = listWasTheCopy && shown && list->cards() == shown->scrollback;
                return done();
            });
        };
        const auto stored = [&] { return session->cachedSnapshot(); };
        // "<call id>|<status>" of each shown tool card.
        const auto shownCalls = [&] {
            std::vector<std::string> calls;
            for (const Scrollback::Card& shownCard : model.activeSessionSnapshot()->scrollback) {
                if (shownCard->kind == ScrollbackEntryKind::tool) {
                    calls.push_back(shownCard->toolCallId.value_or("") + "|" +
                                    shownCard->status.value_or(""));
                }
            }
            return calls;
        };

        session->submit("list the folder", {}, SubmitMode::auto_);
        QVERIFY(pumpUntil([&] { return stored() && stored()->state == AgentRuntimeState::failed; }));
        session->submit("make a file", {}, SubmitMode::auto_);
        QVERIFY(pumpUntil([&] { return model.pendingPermission().present(); }));
        // The question can reach the model before the shown copy has the card waiting on it.
        const std::vector<std::string> asking{"X|done", "X|awaiting_approval"};
        // Expects the first card to stay done while the second waits. A status applied by call id
        // alone could change the first card instead.
        QVERIFY(pumpUntil([&] { return shownCalls() == asking; }));
        model.answerPermission(model.pendingPermission().id(), Enums::PermissionDecision::AllowOnce);
        QVERIFY(pumpUntil([&] {
            const auto& shown = model.activeSessionSnapshot();
            return stored() && !stored()->isRunning && shown && !shown->isRunning &&
                   shown->scrollback.back()->body == "Made it.";
        }));
        QVERIFY(listWasTheCopy);
        QCOMPARE(shownCalls(), (std::vector<std::string>{"X|done", "X|done"}));
        std::set<std::string> ids;
        for (const Scrollback::Card& shownCard : list->cards()) {
            ids.insert(shownCard->id);
        }
        QCOMPARE(ids.size(), list->cards().size());
        // The file shows that the allowed command really ran in the workspace, not just that its
        // card says done.
        QVERIFY(std::filesystem::exists(std::filesystem::path(sessions.workspace) / "made.txt"));
    }

    // 200 KB in 20,000 deltas: the shown card ends equal to the engine's, streamed row by row.
    void aLongStreamEndsEqualWithoutAReset() {
        SessionsApp sessions(1);
        AppModel& model = *sessions.app.model;
        QAbstractItemModelTester tester(model.activeSession()->scrollback(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Set up before the selection, so opening the session must not reset the list either, not
        // only the streaming.
        QSignalSpy resets(model.activeSession()->scrollback(), &QAbstractItemModel::modelReset);
        model.selectSession(sessions.id(0));
        QVERIFY(sessions.pumpUntil([&] { return model.boundSession() && model.activeSession()->present(); }));
        auto reply = sessions.backend->liveReply();
        model.boundSession()->submit("stream", {}, SubmitMode::auto_);
        for (int i = 0; i < 20000; ++i) {
            // Each delta is nine letters and a newline, 10 characters, so 20,000 of them make the
            // 200,000 checked below. The letter changes with each delta, so a lost or swapped
            // piece alters the text.
            reply->yield(SampleEvent::textDelta(std::string(9, 'a' + i % 26) + "\n"));
            // Pumps once per 500 deltas, 40 times in all, so many deltas wait between pumps and
            // the shown card has to catch up in larger steps.
            if (i % 500 == 0) {
                sessions.app.pump();
            }
        }
        reply->finish();
        auto session = model.boundSession();
        QVERIFY(sessions.pumpUntil([&] {
            // Both sides must have stopped running, and the last cards are dereferenced so that
            // their content is compared and not their addresses.
            const auto stored = session->cachedSnapshot();
            const auto& shown = model.activeSessionSnapshot();
            return stored && !stored->isRunning && shown && !shown->isRunning &&
                   *shown->scrollback.back() == *stored->scrollback.back();
        }));
        QCOMPARE(model.activeSessionSnapshot()->scrollback.back()->body.size(), 200000u);
        QCOMPARE(resets.count(), 0);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its generated moc code has to be included after
// it, as done below.
KESTRUNE_APP_TEST_MAIN(tst_shownsession, ShownSessionTest)
#include "tst_shownsession.moc"

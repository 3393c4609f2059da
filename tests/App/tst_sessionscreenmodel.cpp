// The session screen's view model over a shown session, with the app's operations scripted and time
// virtual: the pinned prompt, the loading card and empty state, rows of one session only, spacing,
// the lock-to-latest control, rename, the rewound prompt, focus and the bottom chrome.
#include "AppTestRegistry.hpp"
#include "ScreenTestSupport.hpp"

#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// Drives a session screen model by hand: tests put in snapshots, selection and list reports such
// as geometry, drag phase or drawn frames, then read back the model's properties, its signals and
// the calls recorded in `ops`. Work posted to the two executors waits until a test runs it, and
// time moves only when the clock is advanced, so a test can stop between a publish and its fold.
// The model is declared last because it is built from the addresses and pointers of the members
// above it, and so it is also destroyed first.
struct ScreenFixture {
    ScriptedOps ops;
    ShownSession shown;
    SessionListModel rows;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    SessionScreenModel screen{{&ops, &shown, &rows, {main, workers}, clock}};

    // The condition does all the work, so the body is empty. Both queues are emptied on each pass,
    // and the loop goes on until a pass finds nothing in either, since a fold done on the workers
    // can post its result to the main queue.
    void run() {
        while (workers->runPending() + main->runPending() > 0) {
        }
    }
    // Runs what is already posted first, so timers it sets start before time moves. Time then goes
    // in steps of 10 ms with the queues run after each, so work set off by one timer can set the
    // next. A total that is no multiple of 10 is rounded up: 25 ms takes three steps, 30 ms.
    void advance(std::chrono::milliseconds total) {
        run();
        for (auto step = 0ms; step < total; step += 10ms) {
            clock->advance(10ms);
            run();
        }
    }
    // Publishes and lets everything that follows from it finish. Tests that need the state before
    // the fold is done call `shown.show` themselves and run the queues later.
    void show(SessionSnapshot snapshot) {
        shown.show(std::move(snapshot));
        run();
    }
};

// A user card with a title of its own, for the cases where the body is blank and the title has to
// stand in for it.
Scrollback::Card titled(std::string id, std::string body, std::string title) {
    return cardOf({.id = std::move(id),
                   .kind = ScrollbackEntryKind::user,
                   .body = std::move(body),
                   .title = std::move(title)});
}

} // namespace

// Qt Test calls a slot ending in `_data` first, then runs the slot of the same name once for each
// row it added. Every test builds its own fixture, so no state passes from one to the next.
class SessionScreenModelTest : public QObject {
    Q_OBJECT

  private slots:
    void pinnedPrompt_data() {
        QTest::addColumn<int>("situation");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("pinned");
        // The row at the top of the list: "" above the first row, a prompt's id with its card in view,
        // any other row's id once scrolled past its top.
        QTest::newRow("running: the prompt above, not the one in view") << 0 << "e:u2"
                                                                        << "first";
        // Situations 1 and 2 have no case of their own in the switch below: they keep the four
        // cards as built, with the session idle.
        QTest::newRow("idle and not scrolled: none") << 1 << ""
                                                     << "";
        QTest::newRow("idle, scrolled past the first") << 2 << "e:a1"
                                                       << "first";
        // The row on top is the second answer, so the nearest prompt above it is the second one;
        // with the first answer on top, as in the row before, it is the first.
        QTest::newRow("running, scrolled past the last") << 3 << "e:a2"
                                                         << "second";
        QTest::newRow("streaming: the prompt above, not the one in view") << 4 << "e:u2"
                                                                          << "first";
        QTest::newRow("an empty body shows the title") << 5 << "e:a2"
                                                       << "The title";
        QTest::newRow("blank body and title: none") << 6 << "e:a2"
                                                    << "";
        // The body starts with an empty line and has another in the middle; both are dropped, runs
        // of spaces and tabs become one space, and the third line of text is cut off.
        QTest::newRow("two lines, white space made single") << 7 << "e:a2"
                                                            << "first line\nsecond line";
        QTest::newRow("no cards") << 8 << ""
                                  << "";
    }
    void pinnedPrompt() {
        QFETCH(int, situation);
        QFETCH(QString, top);
        QFETCH(QString, pinned);
        ScreenFixture f;
        f.screen.appeared();
        std::vector<Scrollback::Card> cards = {prompt("u1", "first"), answer("a1"), prompt("u2", "second"),
                                               answer("a2")};
        bool running = false;
        switch (situation) {
        case 0:
        case 3:
            running = true;
            break;
        case 4:
            // Only the last card streams here; the snapshot itself is still marked as not running,
            // so the prompt must be pinned on the strength of the card alone.
            cards.back() = answer("a2", "", true);
            break;
        case 5:
            cards[2] = titled("u2", "  ", "The title");
            break;
        case 6:
            cards[2] = titled("u2", " \n ", "  ");
            break;
        case 7:
            cards[2] = prompt("u2", "\n  first \t  line\n\n\tsecond   line  \nthird");
            break;
        case 8:
            cards.clear();
            break;
        default:
            break;
        }
        SessionSnapshot snapshot = snapshotWith("s1", cards);
        snapshot.isRunning = running;
        f.show(snapshot);
        // The second argument is where the row's top lies against the top of the view: 40 leaves
        // the card of `u2` in view, so the prompt before it is pinned, while -200 means the row
        // has been scrolled past its top.
        f.screen.reportTopRow(top, top == "e:u2" ? 40 : -200);
        QCOMPARE(f.screen.pinnedPromptText(), pinned);
        QCOMPARE(f.screen.hasPinnedPrompt(), !pinned.isEmpty());
    }

    void theLoadingCardNamesTheSelectedSession() {
        ScreenFixture f;
        f.rows.apply({DashboardRow{.id = "s1", .title = "Fix the flaky test", .cwd = "/w"},
                      DashboardRow{.id = "s2", .title = "Session", .cwd = "/w"}});
        // No session is selected yet, so there is no row to take a title from and the general word
        // "Session" is shown.
        f.screen.setSessionDetailLoadingId("new");
        QVERIFY(f.screen.showsNewSessionPlaceholder());
        QCOMPARE(f.screen.loadingTitle(), QStringLiteral("Session"));
        f.screen.setSelectedSessionId("s1");
        QCOMPARE(f.screen.loadingTitle(), QStringLiteral("Fix the flaky test"));
        QCOMPARE(f.screen.loadingAccessibleName(), QStringLiteral("Loading session Fix the flaky test"));
        // This row's own title happens to be the same word as the fallback; the accessible name is
        // still built from it in the usual way.
        f.screen.setSelectedSessionId("s2");
        QCOMPARE(f.screen.loadingAccessibleName(), QStringLiteral("Loading session Session"));
        // The loading id is still "new" at this point: a shown session is enough to end the
        // placeholder.
        f.show(snapshotWith("s2", answers(2)));
        QVERIFY(!f.screen.showsNewSessionPlaceholder());
    }

    void loadingConversationThenRowsOfThatSessionOnly() {
        ScreenFixture f;
        f.screen.appeared();
        QVERIFY(f.screen.showsEmptyState());
        QCOMPARE(f.screen.bottomAnchorId(), QStringLiteral("tw.scrollback.bottom.none"));
        f.show(snapshotWith("a", answers(3, "a")));
        QVERIFY(f.screen.showsRows());
        QCOMPARE(f.screen.folded()->rowCount(), 3);

        // Published without running the queues. A hundred cards are too many to fold in place,
        // unlike the three above, so the model is caught here with the new session shown and its
        // rows still to come.
        f.shown.show(snapshotWith("b", answers(100, "b"))); // folded on the workers
        QVERIFY(!f.screen.showsRows());
        QVERIFY(f.screen.showsLoadingConversation());
        QCOMPARE(f.screen.folded()->rowCount(), 0); // none of a's cards under b
        // The anchor already names the new session, though none of its rows are in yet.
        QCOMPARE(f.screen.bottomAnchorId(), QStringLiteral("tw.scrollback.bottom.b"));
        f.run();
        QVERIFY(f.screen.showsRows());
        QCOMPARE(f.screen.folded()->rowCount(), 100);
        QCOMPARE(f.screen.folded()->items().front().identity(), std::string("e:b0"));
    }

    // The list lays out its rows when asked to scroll: were they still announced hidden, it would
    // lay them out unmeasured and make a card for every row of the session at once.
    void rowsAreAnnouncedShownBeforeTheListIsScrolled_data() {
        // The two counts fall on either side of the size up to which a fold is done at once, so
        // both orders of events are covered.
        QTest::addColumn<int>("answerCount");
        QTest::newRow("folded in place") << 3;
        QTest::newRow("folded on the workers") << 100;
    }
    void rowsAreAnnouncedShownBeforeTheListIsScrolled() {
        QFETCH(int, answerCount);
        ScreenFixture f;
        f.screen.appeared();
        // Holds what a listener was last told, not what is true now: it is read again only when
        // `changed` is emitted. A scroll request sent before that signal therefore finds the old
        // value and fails the check below.
        bool announcedShown = f.screen.showsRows();
        QObject::connect(&f.screen, &SessionScreenModel::changed,
                         [&] { announcedShown = f.screen.showsRows(); });
        int scrollsOverRows = 0;
        QObject::connect(&f.screen, &SessionScreenModel::scrollToEndRequested, [&] {
            // Requests made while the list is still empty lay out nothing, so they are not
            // counted.
            if (f.screen.folded()->rowCount() > 0) {
                ++scrollsOverRows;
                QVERIFY2(announcedShown, "asked to scroll rows the list still takes as hidden");
            }
        });
        f.show(snapshotWith("a", answers(answerCount, "a")));
        f.advance(2s);
        QVERIFY(f.screen.showsRows());
        // Without this the test would also pass if no scroll over rows had ever been asked for.
        QVERIFY(scrollsOverRows > 0);
    }

    // A session just shown keeps its rows out of sight until a frame has drawn them at its end with
    // nothing still to come and nothing moved after it; a session that never settles shows anyway.
    void aShownSessionSettlesAtItsEndBeforeItShows() {
        ScreenFixture f;
        f.screen.appeared();
        QVERIFY(f.screen.settling());
        f.show(snapshotWith("a", answers(3, "a")));
        // The arguments are the scroll position, the content height and the view height. Content
        // of 500 in a view of 1000 fits, so position 0 is already the end.
        f.screen.geometryChanged(0, 500, 1000);
        f.screen.frameDrawn();
        // Comes before the queues are run, so the frame just drawn no longer shows the latest
        // layout and must not count; the next frame, with no change after it, does.
        f.screen.geometryChanged(0, 800, 1000); // laid out again after the frame
        f.run();
        QVERIFY(f.screen.settling());
        f.screen.frameDrawn();
        f.run();
        QVERIFY(!f.screen.settling());

        f.shown.show(snapshotWith("b", answers(100, "b"))); // folded on the workers
        QVERIFY(f.screen.settling());
        f.screen.frameDrawn();
        // Runs the main queue only. The fold stays waiting on the workers, so this frame was drawn
        // with rows still to come.
        f.main->runPending();
        QVERIFY2(f.screen.settling(), "settled before its rows came");
        f.run();
        // The view ends at 0 + 1000 of 5000, so 4000 lie below it. At position 4000 further down,
        // 4000 + 1000 reaches the end and the next frame settles the session.
        f.screen.geometryChanged(0, 5000, 1000); // its rows, not yet at the end
        f.screen.frameDrawn();
        f.main->runPending();
        QVERIFY2(f.screen.settling(), "settled away from the end");
        f.screen.geometryChanged(4000, 5000, 1000);
        f.screen.frameDrawn();
        f.run();
        QVERIFY(!f.screen.settling());

        // No geometry or frame is reported for this session, so only the time bound can bring it
        // into view.
        f.show(snapshotWith("c", answers(3, "c")));
        QVERIFY(f.screen.settling());
        f.advance(SessionScreenModel::longestSettle);
        QVERIFY2(!f.screen.settling(), "a session that draws no frame stays out of sight");

        // On a busy machine a long history is read for longer than the bound: its rows, shown then,
        // would be filled in a moment later. The bound counts once they are read.
        f.screen.setSelectedSessionId("d");
        f.screen.setSessionDetailLoadingId("d");
        // An empty snapshot together with the loading id is what a history still being read looks
        // like to the model.
        f.show(snapshotWith("d", {}));
        QVERIFY(f.screen.showsLoadingHistory());
        f.advance(SessionScreenModel::longestSettle * 2);
        QVERIFY2(f.screen.settling(), "shown while its history was still read");
        f.screen.setSessionDetailLoadingId("");
        // The rows arrive after twice the bound has already passed, and no frame follows. The
        // session shows only because the bound is counted afresh from here.
        f.show(snapshotWith("d", answers(3, "d")));
        f.advance(SessionScreenModel::longestSettle);
        QVERIFY2(!f.screen.settling(), "a session read at last that draws no frame stays out of sight");

        f.screen.setSelectedSessionId("e");
        f.screen.setSessionDetailLoadingId("e");
        f.show(snapshotWith("e", {}));
        // Reading has a bound of its own: the loading id is never cleared here, yet the session
        // must come into view once this time is over.
        f.advance(SessionScreenModel::longestRead);
        QVERIFY2(!f.screen.settling(), "a history never read keeps the session out of sight");
    }

    void spacingAndPromptIndex() {
        ScreenFixture f;
        // Eight cards give seven rows, because the two finished reads in a row fold into one
        // group, named after the first of them: `vg:r1`.
        f.show(snapshotWith("s1", {prompt("u1"), answer("a1"), finishedRead("r1"), finishedRead("r2"),
                                   cardOf({.id = "t1", .kind = ScrollbackEntryKind::thinking, .body = "x"}),
                                   answer("a2"), prompt("u2"),
                                   cardOf({.id = "k1",
                                           .kind = ScrollbackEntryKind::tool,
                                           .status = "running",
                                           .toolName = "run_terminal_command"})}));
        FoldedScrollbackModel& model = *f.screen.folded();
        QStringList shown;
        // Each row is written as id=spacing/prompt index. The first row has no space before it,
        // and the index counts user prompts from 0, with -1 for every other row: `e:u2=12/1` is
        // the second prompt, 12 below the card above.
        for (int row = 0; row < model.rowCount(); ++row) {
            shown << model.data(model.index(row), FoldedScrollbackModel::ItemIdRole).toString() + "=" +
                         model.data(model.index(row), FoldedScrollbackModel::SpacingBeforeRole).toString() +
                         "/" +
                         model.data(model.index(row), FoldedScrollbackModel::UserPromptIndexRole).toString();
        }
        QCOMPARE(shown, QStringList({"e:u1=0/0", "e:a1=12/-1", "vg:r1=10/-1", "e:t1=3/-1", "e:a2=10/-1",
                                     "e:u2=12/1", "e:k1=10/-1"}));
    }

    void lockToLatestShowsOnlyWhileDetached() {
        ScreenFixture f;
        f.screen.appeared();
        SessionSnapshot snapshot = snapshotWith("s1", answers(3));
        snapshot.isRunning = true;
        f.show(snapshot);
        // Gives the scrolls that follow a show time to pass, so that the move below is taken as
        // the user's and not as one of them.
        f.advance(2000ms);
        QVERIFY(!f.screen.lockToLatestVisible());
        // Phase 1 is a drag and phase 0 is the end of it. The view then ends at 1000 + 1000 of
        // 5000, far from the bottom, which detaches it.
        f.screen.phaseChanged(1);
        f.screen.geometryChanged(1000, 5000, 1000);
        QVERIFY(f.screen.lockToLatestVisible());
        QCOMPARE(f.screen.lockToLatestLabel(), QStringLiteral("Lock to live"));
        snapshot.isRunning = false;
        // Publishing the same session again leaves the view detached; only the label changes, as
        // there is nothing live to follow any more.
        f.show(snapshot);
        QCOMPARE(f.screen.lockToLatestLabel(), QStringLiteral("Jump to latest"));
        // Set up only now, so the scrolls made when the session was first shown do not add to the
        // count.
        QSignalSpy scrolls(&f.screen, &SessionScreenModel::scrollToEndRequested);
        f.screen.phaseChanged(0);
        f.screen.lockToLatest();
        QVERIFY(!f.screen.lockToLatestVisible());
        QCOMPARE(scrolls.count(), 1);
        f.screen.lockToLatest(); // absent: does nothing
        QCOMPARE(scrolls.count(), 1);
    }

    void rename_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("switchFirst");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("draftAfter");
        // The name is trimmed for the call only; the draft keeps what was typed. A blank name ends
        // the rename without a call, and its draft is kept too, whereas cancelling empties it.
        QTest::newRow("commit") << "  New name \n"
                                << false << false << QStringList{"rename s1 New name"} << "  New name \n";
        QTest::newRow("blank") << "   " << false << false << QStringList{} << "   ";
        QTest::newRow("cancel") << "New name" << true << false << QStringList{} << "";
        QTest::newRow("a switch cancels") << "New name" << false << true << QStringList{} << "";
    }
    void rename() {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(bool, switchFirst);
        QFETCH(QStringList, calls);
        QFETCH(QString, draftAfter);
        ScreenFixture f;
        f.show(snapshotWith("s1", answers(1)));
        // The draft starts as the session's present title. Focus is not taken at once but by
        // posted work, which is why it is checked both before and after the queues run.
        f.screen.beginRename();
        QVERIFY(f.screen.isRenamingTitle());
        QCOMPARE(f.screen.titleDraft(), QStringLiteral("Session title"));
        QVERIFY(!f.screen.titleFieldFocused());
        f.run();
        QVERIFY(f.screen.titleFieldFocused());
        f.screen.setTitleDraft(typed);
        if (switchFirst) {
            f.show(snapshotWith("s2", answers(1)));
        }
        if (cancel) {
            f.screen.cancelRename();
        } else {
            // Also reached after a switch of session. The rename has been dropped by then, so
            // committing must neither rename the old session nor give the typed name to the new
            // one.
            f.screen.commitRename();
        }
        QVERIFY(!f.screen.isRenamingTitle());
        QVERIFY(!f.screen.titleFieldFocused());
        QCOMPARE(f.ops.calls, calls);
        QCOMPARE(f.screen.titleDraft(), draftAfter);
    }

    void noFocusTimerActsWhileRenaming() {
        ScreenFixture f;
        f.screen.setSelectedSessionId("s1");
        f.show(snapshotWith("s1", answers(1)));
        // Raises the focus token and leaves timers running that would ask for focus again; the
        // rename begins while they are still pending.
        f.screen.focusComposerSoon();
        QCOMPARE(f.screen.composerFocusToken(), 1);
        f.screen.beginRename();
        f.screen.setComposerFocused(false); // the rename field has it
        f.advance(500ms);
        QVERIFY(!f.screen.composerFocused());
        // A new request during a rename is refused outright, so the token stays at 1.
        f.screen.focusComposerSoon();
        QCOMPARE(f.screen.composerFocusToken(), 1);
        f.screen.cancelRename();
        f.screen.focusComposerSoon();
        // Focus is lost straight after the request, with no rename in the way, so this time the
        // timers must bring it back. That also shows the earlier check did not pass merely for
        // want of timers.
        f.screen.setComposerFocused(false);
        f.advance(500ms);
        QVERIFY(f.screen.composerFocused()); // the timers insist
    }

    void theRewoundPromptReplacesTheDraft() {
        ScreenFixture f;
        f.screen.setDraft("typed before");
        // An empty text means there is nothing to restore: the draft stays and no call is made, so
        // the single `clearRestore` checked below comes from the second text.
        f.screen.setRewindComposerRestore("");
        QCOMPARE(f.screen.draft(), QStringLiteral("typed before"));
        f.screen.setRewindComposerRestore("the prompt rewound");
        QCOMPARE(f.screen.draft(), QStringLiteral("the prompt rewound"));
        QCOMPARE(f.ops.calls, QStringList{"clearRestore"});
        QCOMPARE(f.screen.composerFocusToken(), 1);
    }

    // The list's ends say what lies beyond the cards the view holds, and ask the app for it once for
    // each set of them: older cards as the top nears, later ones as the bottom nears, the first on
    // Ctrl+Home, the newest on End or "Jump to latest".
    void theListsEndsSayWhatLiesBeyondAndAskForItOnce() {
        ScreenFixture f;
        f.screen.appeared();
        SessionSnapshot snapshot = snapshotWith("s1", answers(3));
        f.show(snapshot);
        QCOMPARE(f.screen.earlierLabel(), QString());
        QCOMPARE(f.screen.laterLabel(), QString());
        f.screen.reachedTop();
        f.screen.reachedBottom();
        f.screen.showFirstCards();
        f.screen.showNewestCards();
        QCOMPARE(f.ops.calls, QStringList()); // nothing lies beyond

        snapshot.earlier = {.cards = 24'880, .prompts = 4'976};
        snapshot.later = {.cards = 7, .prompts = 1};
        QSignalSpy changes(&f.screen, &SessionScreenModel::changed);
        f.show(snapshot);
        // The cards are the same as before and only the counts beyond the ends differ; the change
        // must still be announced, or the labels would go stale.
        QVERIFY(changes.count() > 0);
        // A turn is counted for each prompt, not each card: 24,880 cards with 4,976 prompts read
        // as 4,976 turns. Thousands are grouped, and a count of one takes the singular.
        QCOMPARE(f.screen.earlierLabel(), QStringLiteral("4,976 earlier turns"));
        QCOMPARE(f.screen.laterLabel(), QStringLiteral("1 later turn"));
        for (int report = 0; report < 3; ++report) {
            f.screen.reachedTop();
            f.screen.reachedBottom();
        }
        QCOMPARE(f.ops.calls, QStringList({"cards earlier", "cards later"}));

        // The session moved its window into one long turn: asked again, once.
        snapshot.earlier = {.cards = 1'880, .prompts = 0};
        f.show(snapshot);
        // With no prompt among the earlier cards there are no turns to count, so the label falls
        // back to the number of cards.
        QCOMPARE(f.screen.earlierLabel(), QStringLiteral("1,880 earlier cards"));
        f.screen.reachedTop();
        f.screen.reachedTop();
        f.screen.showEarlierCards(); // the top's button asks whatever was asked before
        f.screen.showFirstCards();
        // Seven later cards still lie beyond the rows held, so going to the latest has to ask the
        // app for the newest ones; scrolling to the last row would not reach them.
        f.screen.lockToLatest();
        QCOMPARE(f.ops.calls, QStringList({"cards earlier", "cards later", "cards earlier", "cards earlier",
                                           "cards first", "cards newest"}));
    }

    // Cards asked for beyond an end come as rows only once folded: until then the list still stands
    // at that end, and a publish meanwhile asks nothing more, or each would move the window further.
    void theCardsBeyondAreAskedForAgainOnlyOnceTheRowsOfTheLastAreIn() {
        ScreenFixture f;
        f.screen.appeared();
        SessionSnapshot snapshot = snapshotWith("s1", answers(3, "newest"));
        snapshot.earlier = {.cards = 1'000, .prompts = 200};
        snapshot.later = {.cards = 1'000, .prompts = 200};
        snapshot.stamp.generation = 1;
        f.show(snapshot);
        f.screen.reachedTop();
        f.screen.reachedBottom();
        QCOMPARE(f.ops.calls, QStringList({"cards earlier", "cards later"}));

        // The window moved: too many rows to fold at once.
        std::vector<Scrollback::Card> cards = answers(200, "earlier");
        cards.insert(cards.end(), snapshot.scrollback.begin(), snapshot.scrollback.end());
        snapshot.scrollback = cards;
        snapshot.earlier = {.cards = 800, .prompts = 160};
        snapshot.stamp.generation = 2;
        // Left unrun on purpose: the snapshot already names the new counts while the list still
        // holds the three old rows.
        f.shown.show(snapshot);
        QVERIFY(f.screen.folded()->folder().foldsInFlight() > 0);
        f.screen.reachedTop();
        f.screen.reachedBottom();
        // The earlier count has changed from 1,000 to 800, which alone would allow a new request;
        // the fold in flight holds it back.
        QCOMPARE(f.ops.calls.size(), 2);
        f.run();
        QCOMPARE(f.screen.folded()->rowCount(), 203);
        // The 200 new rows and the 3 old ones are in. The later count is the same as at the first
        // request, yet that end asks again too, because the rows are a new set.
        f.screen.reachedTop();
        f.screen.reachedBottom();
        QCOMPARE(f.ops.calls, QStringList({"cards earlier", "cards later", "cards earlier", "cards later"}));
    }

    void bottomChrome() {
        ScreenFixture f;
        SessionSnapshot snapshot = snapshotWith("s1", answers(1));
        QVERIFY(!f.screen.showsQueueStrip());
        snapshot.queuedPrompts.push_back(QueuedPrompt{.id = "q1", .preview = "next"});
        f.show(snapshot);
        QVERIFY(f.screen.showsQueueStrip());
        QCOMPARE(f.screen.queueStripTopPadding(), 6);
        f.screen.setShowTurnComplete(true);
        // The turn-complete banner above the strip takes part of the gap, so the padding drops
        // from 6 to 2.
        QCOMPARE(f.screen.queueStripTopPadding(), 2);
        QVERIFY(!f.screen.showsBtwPanel());
        f.screen.setBtwQuestion("why?");
        QVERIFY(f.screen.showsBtwPanel());
        f.screen.reportBottomChromeHeight("composer", 80);
        f.screen.reportBottomChromeHeight("queue", 120);
        // A second report under the same name replaces the first. The result is the greatest of
        // the latest heights, 90 and 120, not their sum and not the last one reported.
        f.screen.reportBottomChromeHeight("composer", 90);
        QCOMPARE(f.screen.bottomChromeHeight(), 120.0);
        QCOMPARE(f.ops.bottomChromeHeight, 120.0);
        f.screen.sendNow("q1");
        f.screen.removeQueuedPrompt("q1");
        f.screen.clearQueue();
        f.screen.dismissBtw();
        f.screen.openRewindSheet(2);
        QCOMPARE(f.ops.calls,
                 QStringList({"sendNow q1", "remove q1", "clearQueue", "dismissBtw", "rewind 2"}));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_sessionscreenmodel, SessionScreenModelTest)
#include "tst_sessionscreenmodel.moc"

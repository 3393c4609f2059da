// The session screen in the real main window over a real engine (a temporary home, a scripted
// model): a long answer streams into a full session while the list follows it, a drag detaches,
// coming back re-attaches, and the lock-to-latest key works offscreen and, under X, as a real key;
// under X, an answer streamed after the window has settled asks the scene graph for no new glyph.
// A stored session of two long markdown answers, opened cold, shows its end and stays there while its
// rows' heights settle, and again when shown after another session; while its history is still read
// it shows its title and that it loads, never the empty session's welcome. A session left keeps none
// of its answers' documents, and what its cards left to the script garbage collector is collected.
// These run on the real worker pool and event loop.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"

#include "App/KestruneApp.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp" // ScriptedBackend
#include "Engine/Session/SubmitResult.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"
#include "UI/Session/ScrollbackCards/CardDocuments.hpp"
#include "UI/Session/ScrollbackCards/CardEntry.hpp"
#include "UI/Session/ScrollbackCards/CardMarkdown.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"
#include "support/StoredSession.hpp"
#include "tools/MainWindowShot.hpp"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The main window over one session with 118 notes, shown and bound, with a scripted model.
struct ScreenApp {
    ScreenApp() {
        app.manager->bootstrap();
        const std::string workspace = (app.home.root() / "ws").string();
        std::filesystem::create_directories(workspace);
        sessionId = app.core->sessions().createSession(workspace, "zori-4").info.id;
        app.model->bootstrap();
        app.pump();
        // Signed out, start-up asks for sign-in; these tests work on the window with no sheet over it.
        app.model->setShowAuthSheet(false);
        app.core->router().configure(backend, nullptr);
        loadMainWindow(engine);
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        window->show();
        app.model->selectSession(QString::fromStdString(sessionId));
        pumpUntil([&] { return app.model->boundSession() && app.model->activeSession()->present(); });
        for (int i = 0; i < 118; ++i) {
            app.model->boundSession()->appendNoteCard("Note " + std::to_string(i),
                                                      "A line of an earlier note.");
        }
        pumpUntil(
            [&] { return app.model->activeSession()->scrollback()->count() == 118 && list() && screen(); });
    }

    bool pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            app.pump();
            if (done()) {
                return true;
            }
            QTest::qWait(5);
        }
        return false;
    }
    void settle(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            app.pump();
            QTest::qWait(10);
        }
        app.pump();
    }

    // Until the window has drawn all it had waiting: two frames in a row, each asked for now,
    // swapped with no glyph made. A fixed pause is not enough on a busy machine, where the render
    // of what changed before may still be to come.
    template <class Count> bool drawnOut(Count made) {
        for (int quiet = 0, round = 0; round < 100; ++round) {
            const int before = made();
            QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
            window->update();
            if (!swapped.wait(30000))
                return false;
            app.pump();
            quiet = made() == before ? quiet + 1 : 0;
            if (quiet == 2)
                return true;
        }
        return false;
    }

    // Until the list's own scroll passes are over and their detach window has passed.
    void settleScrolls() {
        for (int i = 0; i < 100; ++i) {
            settle(200);
            if (app.core->clock()->now() >= screen()->follow().suppressGeometryDetachUntil()) {
                settle(100); // a pass may still have been waiting to run
                if (app.core->clock()->now() >= screen()->follow().suppressGeometryDetachUntil()) {
                    return;
                }
            }
        }
    }

    QQuickItem* list() const { return window->findChild<QQuickItem*>("scrollbackList"); }
    SessionScreenModel* screen() const {
        auto* item = window->findChild<QQuickItem*>("sessionScreen");
        return item ? item->property("screen").value<SessionScreenModel*>() : nullptr;
    }
    // Content below the visible part of the list.
    double below() const {
        QQuickItem* l = list();
        return l->property("originY").toDouble() + l->property("contentHeight").toDouble() +
               l->property("bottomMargin").toDouble() - l->property("contentY").toDouble() - l->height();
    }
    // A drag by hand as the list reports it: dragging, the content moved `dy` down (the view goes
    // up), then let go without a glide.
    void drag(double dy) {
        screen()->phaseChanged(1);
        list()->setProperty("contentY", list()->property("contentY").toDouble() - dy);
        app.pump();
        screen()->phaseChanged(0);
        app.pump();
    }

    AppHarness app;
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    std::string sessionId;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
};

// The glyphs the scene graph renders into its distance-field caches while it lives, as its own
// timing log reports them (from the render thread).
class GlyphsMade {
  public:
    GlyphsMade() {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.scenegraph.time.glyph.debug=true"));
        previous_ = qInstallMessageHandler(&GlyphsMade::note);
    }
    ~GlyphsMade() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    static int count() { return made_; }
    static void reset() { made_ = 0; }

  private:
    // "distancefield: 12 glyphs prepared in 3ms, ..."
    static void note(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (qstrcmp(context.category, "qt.scenegraph.time.glyph") == 0) {
            const qsizetype at = message.indexOf(QLatin1String(" glyphs prepared"));
            if (at > 0)
                made_ += message.left(at).section(QLatin1Char(' '), -1).toInt();
            return;
        }
        previous_(type, context, message);
    }

    static inline std::atomic<int> made_ = 0;
    static inline QtMessageHandler previous_ = nullptr;
};

// An answer in the styles of a long one: headings, emphasis, a list with file and plain code
// spans, a code block, a table and a quote; ASCII only.
std::string styledAnswer() {
    std::string text;
    for (int n = 1; n <= 4; ++n) {
        const std::string step = std::to_string(n * 37);
        text += "## Step " + step + ": the (cache) & its [keys]\n\nThe *cache* keeps the **newest** cards; " +
                "~~nothing~~ waits, 100% of the time. See https://example.org/a?b=c#d.\n\n- read " +
                "`cache-" + step + ".json` when `x != y`\n- compare it with the *stored* copy!\n\n" +
                "```cpp\nint step = " + step + "; // {done} <ok>\nfor (auto& c : cards) cache.write(\"" +
                step + "\", c);\n```\n\n| field | value |\n|---|---:|\n| step | " + step +
                " |\n\n> Quoted: \"why?\" -- because @home ^_^\n\n### Done: " + step + "\n\n";
    }
    return text;
}

// About `bytes` of markdown in the shapes of a long report (headings, prose, lists, code, tables),
// whose laid-out heights the list cannot know before it lays them out.
std::string reportOfSections(std::size_t bytes) {
    std::string text;
    for (int n = 1; text.size() < bytes; ++n) {
        const std::string s = std::to_string(n);
        text += "## Section " + s + "\n\nThe *cache* keeps the **newest** cards of section " + s +
                ", and the list shows them in order.\n\n- read `part-" + s + ".json`\n- compare it\n\n" +
                "```cpp\nint section = " + s + ";\n```\n\n| field | value |\n|---|---:|\n| section | " + s +
                " |\n\n";
    }
    return text;
}

// Work held back while the gate is shut, then run on the worker pool.
class GatedWorkers : public Executor {
  public:
    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        if (open_) {
            pool_.post(std::move(work));
        } else {
            held_.push_back(std::move(work));
        }
    }
    void setOpen(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
        for (auto& work : held_) {
            pool_.post(std::move(work));
        }
        held_.clear();
    }

  private:
    ThreadPoolExecutor pool_{3};
    std::mutex mutex_;
    bool open_ = true;
    std::vector<std::function<void()>> held_;
};

// The main window on the real event loop and worker pool, over two stored sessions: one of two turns
// with a 60 KB markdown answer each, one short.
struct ReopenWindow {
    ReopenWindow() {
        setup.mainExecutor = std::make_shared<QtMainExecutor>(&receiver);
        setup.workers = workers;
        app.emplace(setup);
        app->manager->bootstrap();
        const std::string cwd = (app->home.root() / "ws").string();
        longId =
            writeStoredSession(app->core->sessions(), cwd, "Two long answers", 2, reportOfSections(60'000));
        shortId = writeStoredSession(app->core->sessions(), cwd, "A short one", 1, "Done.");
        window = &showMainWindow(engine, *app, [this] { ready = true; });
        window->resize(1200, 800);
        window->show();
    }
    // Start-up done and the window drawn.
    bool started() {
        return QTest::qWaitFor([&] { return ready; }, 30000) && QTest::qWaitForWindowExposed(window);
    }

    QQuickItem* list() const { return window->findChild<QQuickItem*>("scrollbackList"); }
    SessionScreenModel* screen() const {
        auto* item = window->findChild<QQuickItem*>("sessionScreen");
        return item ? item->property("screen").value<SessionScreenModel*>() : nullptr;
    }
    // Bound, shown and folded for `sessionId`, the list's rows made.
    bool showsRowsOf(const std::string& sessionId) const {
        SessionScreenModel* s = screen();
        const auto bound = app->model->boundSession();
        return s && bound && bound->id() == sessionId && s->showsRows() &&
               s->folded()->folder().foldedForSessionId() == sessionId && list()->isVisible() &&
               list()->property("count").toInt() > 0;
    }
    bool open(const std::string& sessionId) {
        app->model->selectSession(QString::fromStdString(sessionId));
        return QTest::qWaitFor([&] { return showsRowsOf(sessionId); }, 30000);
    }
    // Content below the visible part of the list.
    double below() const {
        QQuickItem* l = list();
        return l->property("originY").toDouble() + l->property("contentHeight").toDouble() +
               l->property("bottomMargin").toDouble() - l->property("contentY").toDouble() - l->height();
    }

    QObject receiver;
    std::shared_ptr<GatedWorkers> workers = std::make_shared<GatedWorkers>();
    AppHarness::Setup setup;
    std::optional<AppHarness> app;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    bool ready = false;
    std::string longId;
    std::string shortId;
};

} // namespace

class SessionScreenTest : public QObject {
    Q_OBJECT

  private slots:
    // 200 KB in 20,000 deltas into a session of 120 cards.
    void aLongAnswerStaysInViewUntilTheUserScrollsAway() {
        ScreenApp s;
        QVERIFY(s.list());
        SessionScreenModel& screen = *s.screen();
        FoldedScrollbackModel& folded = *screen.folded();
        QSignalSpy resets(&folded, &QAbstractItemModel::modelReset);
        auto reply = s.backend->liveReply();
        s.app.model->boundSession()->submit("stream", {}, SubmitMode::auto_);
        reply->yield(SampleEvent::textDelta("The answer begins.\n"));
        QVERIFY(s.pumpUntil(
            [&] { return folded.rowCount() == 120 && folded.items().back().entry()->body.size() > 0; }));
        s.settleScrolls();

        // While following, the bottom comes back into view after every 500 deltas, within a few
        // frames however busy the machine is; detached, nothing brings it back.
        bool caughtUp = true;
        int delta = 0;
        const auto stream = [&](int count, bool following) {
            for (int end = delta + count; delta < end; ++delta) {
                reply->yield(SampleEvent::textDelta(std::string(9, 'a' + delta % 26) + "\n"));
                if (delta % 500 == 499) {
                    s.settle(20);
                    QCOMPARE(folded.rowCount(), 120);
                    if (following) {
                        caughtUp = caughtUp && s.pumpUntil([&] {
                            return s.below() < ScrollFollowController::bottomStickiness;
                        });
                    }
                }
            }
        };
        stream(10000, true);
        QVERIFY(screen.followBottom());
        QVERIFY(caughtUp);

        s.drag(200); // the content moves down: the view goes up
        QVERIFY(!screen.followBottom());
        QVERIFY(screen.lockToLatestVisible());
        auto* lock = s.window->findChild<QQuickItem*>("lockToLatest");
        QVERIFY(lock && lock->isVisible());
        const double contentY = s.list()->property("contentY").toDouble();
        stream(5000, false);
        QCOMPARE(s.list()->property("contentY").toDouble(), contentY); // detached: nothing moves it
        QVERIFY(s.below() > 200);

        // Back down by hand into the zone: following again.
        s.drag(-(s.below() - 40));
        s.settle(50);
        QVERIFY(screen.followBottom());
        QVERIFY(!lock->isVisible());

        stream(5000, true);
        QVERIFY(caughtUp);
        reply->finish();
        auto session = s.app.model->boundSession();
        QVERIFY(s.pumpUntil([&] {
            const auto stored = session->cachedSnapshot();
            const auto& items = folded.items();
            return stored && !stored->isRunning && !items.empty() && items.back().entry() &&
                   *items.back().entry() == *stored->scrollback.back();
        }));
        QVERIFY2(s.pumpUntil([&] { return s.below() < ScrollFollowController::bottomStickiness; }),
                 qPrintable(QString::number(s.below())));
        QCOMPARE(folded.items().back().entry()->body.size(), 200000u + 19u);
        QCOMPARE(folded.rowCount(), 120);
        QCOMPARE(resets.count(), 0);
    }

    // Scrolled from the top to the end as a hand on the scroll bar does, the list then stands
    // still: nothing in it keeps moving (a list's own highlight, following its first row across
    // the whole content at its set speed, kept the window drawing for minutes).
    void aScrolledThroughListStandsStillAfterwards() {
        ScreenApp s;
        // Rows of many heights, so the list's estimate of where rows lie keeps changing.
        for (int i = 0; i < 200; ++i) {
            std::string body;
            for (int line = 0; line < (i * 7) % 23; ++line) {
                body += "A line of a longer note, long enough to fill a good part of the width.\n";
            }
            s.app.model->boundSession()->appendNoteCard("More " + std::to_string(i), body);
        }
        FoldedScrollbackModel& folded = *s.screen()->folded();
        QVERIFY(s.pumpUntil([&] {
            const auto& items = folded.items();
            return !items.empty() && items.back().entry() && items.back().entry()->title == "More 199";
        }));
        s.settleScrolls();
        QQuickItem* list = s.list();
        s.screen()->phaseChanged(1);
        s.screen()->userNudged();
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        s.settle(50);
        while (!list->property("atYEnd").toBool()) {
            list->setProperty("contentY", list->property("contentY").toDouble() + list->height() * 0.9);
            QMetaObject::invokeMethod(list, "returnToBounds");
            s.settle(20);
        }
        s.screen()->phaseChanged(0);
        s.settle(500);
        QList<QQuickItem*> moving;
        const auto track = [&](QQuickItem* item) {
            connect(item, &QQuickItem::yChanged, item, [&moving, item] { moving.append(item); });
        };
        track(list);
        for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            track(item);
        }
        s.settle(500);
        QVERIFY2(moving.isEmpty(), moving.isEmpty() ? "" : moving.first()->metaObject()->className());
    }

    // Soon after the scrollback first shows, an answer of every text style is drawn out of sight
    // and let go: an answer streamed afterwards, in any of those styles, makes no glyph. Each glyph
    // a stream made held up the frame that needed it, in the answer's first kilobytes.
    void anAnswerStreamedAfterTheWindowSettledMakesNoGlyph() {
        ScreenApp s;
        if (s.window->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
            QSKIP("distance-field glyphs come with the OpenGL scene graph (run under X)");
        GlyphsMade glyphs;
        s.settleScrolls();
        QVERIFY(s.pumpUntil([&] { return !s.window->findChild<QObject*>("answerWarmup"); }));
        FoldedScrollbackModel& folded = *s.screen()->folded();
        const auto shown = [&](const std::string& answer) {
            return s.pumpUntil([&] {
                const auto& items = folded.items();
                return !items.empty() && items.back().entry() && items.back().entry()->body == answer;
            });
        };
        // A first turn, and the first words of the second, draw what a turn brings besides its
        // answer: the prompt, its time, the banners and counts elsewhere in the window.
        auto first = s.backend->liveReply();
        s.app.model->boundSession()->submit("stream", {}, SubmitMode::auto_);
        first->yield(SampleEvent::textDelta("a"));
        first->finish();
        QVERIFY(shown("a"));
        s.settle(300);
        auto reply = s.backend->liveReply();
        s.app.model->boundSession()->submit("stream", {}, SubmitMode::auto_);
        std::string answer = "Answer:\n\n";
        reply->yield(SampleEvent::textDelta(answer));
        QVERIFY(shown(answer));
        s.settle(300);
        QVERIFY(s.drawnOut([] { return GlyphsMade::count(); }));

        GlyphsMade::reset();
        // In small deltas, each drawn, so every half-made span and block of a stream is drawn too.
        const std::string rest = styledAnswer();
        for (std::size_t at = 0; at < rest.size(); at += 24) {
            reply->yield(SampleEvent::textDelta(rest.substr(at, 24)));
            s.settle(15);
        }
        answer += rest;
        QVERIFY(shown(answer));
        s.settle(300);
        QCOMPARE(GlyphsMade::count(), 0);
        reply->finish();
    }

    // Opened cold (as after a start), the session of two long answers shows its end at every moment
    // it is seen while its rows are made and their heights settle, under the last prompt pinned once the list
    // has reported where its rows lie; shown again after another session, the same.
    void aReopenedSessionShowsItsEndAndStaysThere() {
        ReopenWindow w;
        QVERIFY(w.started());
        const auto holdsEnd = [&] {
            bool pinned = false;
            // Twelve samples over about three seconds of settling.
            for (int moment = 0; moment < 12 && !QTest::currentTestFailed(); ++moment) {
                QTest::qWait(moment < 5 ? 60 : 400);
                if (w.screen()->settling())
                    continue; // laid out out of sight: nothing of it is seen yet
                QVERIFY2(w.below() < ScrollFollowController::bottomStickiness,
                         qPrintable(
                             QStringLiteral("%1 px below the view at moment %2").arg(w.below()).arg(moment)));
                QVERIFY(w.screen()->followBottom());
                const QString shown = w.screen()->pinnedPromptText();
                QVERIFY2(shown == QLatin1String("Show me the figures, round 1") ||
                             (!pinned && shown.isEmpty()),
                         qPrintable(QStringLiteral("moment %1 pins \"%2\"").arg(moment).arg(shown)));
                pinned = !shown.isEmpty();
            }
            QVERIFY2(!w.screen()->settling(), "the session never showed");
        };
        QVERIFY(w.open(w.longId));
        holdsEnd();
        QVERIFY(w.open(w.shortId));
        QVERIFY(w.open(w.longId));
        holdsEnd();
    }

    // Rows out of view keep the scroll bar in sight at rest; a session that fits shows none.
    void theBarStaysInSightWhileRowsAreOutOfView() {
        ReopenWindow w;
        QVERIFY(w.started());
        const auto barShown = [&] {
            auto* bar = w.window->findChild<QQuickItem*>("scrollbackScrollBar");
            auto* handle = bar ? bar->property("contentItem").value<QQuickItem*>() : nullptr;
            return bar && bar->isVisible() && handle && handle->opacity() > 0.5;
        };
        QVERIFY(w.open(w.longId));
        QTRY_VERIFY(!w.screen()->settling());
        QTRY_VERIFY(barShown());
        QTest::qWait(1500); // longer than the style's fade after a scroll
        QVERIFY2(barShown(), "the bar faded at rest");
        QVERIFY(w.open(w.shortId));
        QTRY_VERIFY(!w.screen()->settling());
        QTRY_VERIFY(!barShown());
    }

    // A session left keeps nothing of its answers' documents in the window: the cards let go after
    // the switch park theirs, and those are not kept for the session shown now.
    void aSessionLeftKeepsNoParkedDocuments() {
        ReopenWindow w;
        QVERIFY(w.started());
        QVERIFY(w.open(w.longId));
        // The list's cards are items of the scene, not children of the window.
        std::vector<QPointer<CardMarkdown>> longAnswers;
        const std::function<void(const QQuickItem*)> collect = [&](const QQuickItem* item) {
            for (CardMarkdown* card : item->findChildren<CardMarkdown*>(Qt::FindDirectChildrenOnly)) {
                const auto* document = qobject_cast<const MarkdownDocument*>(card->document());
                if (document && document->source().size() >= 50'000)
                    longAnswers.emplace_back(card);
            }
            std::ranges::for_each(item->childItems(), collect);
        };
        QTRY_VERIFY_WITH_TIMEOUT((collect(w.window->contentItem()), !longAnswers.empty()), 30000);
        const auto documents = CardDocuments::of(w.screen());
        QVERIFY(documents);

        QVERIFY(w.open(w.shortId));
        // Every card of a long answer gone, its document parked as it went.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::ranges::none_of(longAnswers, [](const auto& card) { return bool(card); }), 30000);
        // One 60 KB answer's document alone is estimated at three copies of its text.
        QVERIFY2(documents->parkedBytes() < 60'000,
                 qPrintable(QStringLiteral("%1 bytes parked").arg(documents->parkedBytes())));
    }

    // What a session's cards left to the script garbage collector is collected once the user stops
    // switching, though the script heap has not grown enough to collect it by itself.
    void scriptGarbageIsCollectedOnceASessionIsLeft() {
        ReopenWindow w;
        QVERIFY(w.started());
        QVERIFY(w.open(w.longId));
        // Owned by the script engine (it has no parent) and reachable from nothing.
        QPointer<QObject> garbage = new QObject;
        w.engine.newQObject(garbage.data());
        QVERIFY(w.open(w.shortId));
        QTRY_VERIFY_WITH_TIMEOUT(!garbage, 30000);
    }

    // Sessions of many long answers opened one after another while the list is thrown between its
    // top and its end every few frames: cards are made and let go while their answers' parses land.
    void throwingTheListAboutWhileAnswersParseBreaksNothing() {
        ReopenWindow w;
        QVERIFY(w.started());
        const std::string cwd = (w.app->home.root() / "ws").string();
        for (int round = 0; round < 4; ++round) {
            const std::string id = writeStoredSession(w.app->core->sessions(), cwd, "Many answers", 24,
                                                      reportOfSections(9'000 + 500 * std::size_t(round)));
            w.app->model->bootstrap(); // the new session's row
            QVERIFY(w.open(id));
            for (int jump = 0; jump < 40; ++jump) {
                QMetaObject::invokeMethod(w.list(),
                                          jump % 2 ? "positionViewAtEnd" : "positionViewAtBeginning");
                QTest::qWait(jump % 3 * 15);
            }
        }
        QVERIFY(w.open(w.shortId));
    }

    // While a session's history is read, with nothing of it to show yet, the window shows its title
    // and that it loads, never the welcome of an empty session; once read, its rows.
    void aSessionWhoseHistoryLoadsShowsItsTitleAndThatItLoads() {
        ReopenWindow w;
        QVERIFY(w.started());
        w.workers->setOpen(false);
        w.app->model->selectSession(QString::fromStdString(w.longId));
        QTest::qWait(300); // frames drawn while the history is held back
        auto* loading = w.window->findChild<QQuickItem*>("loadingHistory");
        QVERIFY(loading && loading->isVisible());
        auto* card = loading->findChild<QQuickItem*>("loadingCard");
        QVERIFY(card && card->isVisible());
        QCOMPARE(w.screen()->loadingTitle(), QStringLiteral("Two long answers"));
        auto* welcome = w.window->findChild<QQuickItem*>("emptyState");
        QVERIFY(!welcome || !welcome->isVisible());

        w.workers->setOpen(true);
        QTRY_VERIFY_WITH_TIMEOUT(w.showsRowsOf(w.longId), 30000);
        QVERIFY(!loading->isVisible());
    }

    void ctrlDownLocksToLatestOnlyWhileTheControlShows() {
        ScreenApp s;
        SessionScreenModel& screen = *s.screen();
        s.settleScrolls();
        s.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(s.window));
        auto* shortcut = s.window->findChild<QObject*>("lockToLatestShortcut");
        QVERIFY(shortcut);
        QVERIFY(!shortcut->property("enabled").toBool());
        s.drag(300);
        QVERIFY(!screen.followBottom());
        QVERIFY(shortcut->property("enabled").toBool());
        QSignalSpy scrolls(&screen, &SessionScreenModel::scrollToEndRequested);
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            // A real key through the X server.
            const int sent = QProcess::execute("xdotool", {"key", "--clearmodifiers", "ctrl+Down"});
            QCOMPARE(sent, 0);
            QTRY_VERIFY(screen.followBottom());
        } else {
            QTest::keyClick(s.window, Qt::Key_Down, Qt::ControlModifier);
            QVERIFY(screen.followBottom());
        }
        QVERIFY(scrolls.count() >= 1);
        QVERIFY(!shortcut->property("enabled").toBool());
        s.settle(300);
        QVERIFY(s.below() < ScrollFollowController::bottomStickiness);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_sessionscreen, SessionScreenTest)
#include "tst_sessionscreen.moc"

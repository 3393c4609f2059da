// The application coming to the front and going away: a model refresh once the app model is ready,
// the session caches written as the application leaves, the app model reached only while it lives.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"

#include "App/AppActivation.hpp"
#include "Storage/SessionCacheStore.hpp"
#include "Support/Clock.hpp"

#include <QGuiApplication>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

struct Recorder {
    bool ready = false;
    std::vector<std::string> calls;
    ActivationActions actions() {
        return {.isReady = [this] { return ready; },
                .refreshModels = [this] { calls.push_back("refresh"); },
                .persistCaches = [this] { calls.push_back("persist"); }};
    }
};

void changeState(Qt::ApplicationState state) {
    emit qGuiApp->applicationStateChanged(state);
}

} // namespace

class AppActivationTest : public QObject {
    Q_OBJECT

  private slots:
    void refreshesOnlyOnceReadyAndPersistsOnEveryLeave() {
        Recorder recorder;
        QObject context;
        followApplicationState(*qGuiApp, context, recorder.actions());
        changeState(Qt::ApplicationActive);
        QVERIFY(recorder.calls.empty()); // not ready yet
        changeState(Qt::ApplicationInactive);
        recorder.ready = true;
        changeState(Qt::ApplicationActive);
        // Inactive then hidden is one leave.
        changeState(Qt::ApplicationInactive);
        changeState(Qt::ApplicationHidden);
        changeState(Qt::ApplicationActive);
        QCOMPARE(recorder.calls, (std::vector<std::string>{"persist", "refresh", "persist", "refresh"}));
    }

    void stopsWithItsContext() {
        Recorder recorder;
        recorder.ready = true;
        {
            QObject context;
            followApplicationState(*qGuiApp, context, recorder.actions());
        }
        changeState(Qt::ApplicationActive);
        changeState(Qt::ApplicationInactive);
        QVERIFY(recorder.calls.empty());
    }

    // With no session bound, leaving still writes the scrollback other sessions left pending.
    void leavingWithNoBoundSessionFlushesTheCache() {
        AppHarness::Setup setup;
        // Virtual time: the store's own 250 ms flush never comes.
        setup.clock = std::make_shared<VirtualClock>();
        AppHarness app(setup);
        app.model->bootstrap();
        app.pump();
        SessionCacheStore& cache = app.core->sessionCache();
        ScrollbackEntry entry;
        entry.id = "e1";
        entry.kind = ScrollbackEntryKind::assistant;
        entry.title = "Answer";
        cache.scheduleScrollbackSave("s-1", {entry}, {.cwd = "/work/app", .title = "A session"});
        QVERIFY(!cache.cachedSession("s-1", std::nullopt));
        QVERIFY(!app.model->boundSession());

        QObject context;
        followApplicationState(*qGuiApp, context, appModelActivation(*app.model));
        changeState(Qt::ApplicationActive);
        changeState(Qt::ApplicationInactive);
        app.pump();
        const auto cached = cache.cachedSession("s-1", std::nullopt);
        QVERIFY(cached);
        QCOMPARE(cached->scrollback.front().title, std::string("Answer"));
    }

    void theAppModelsRefreshComesLaterAndOnlyWhileTheModelLives() {
        AppHarness app;
        ActivationActions actions = appModelActivation(*app.model);
        QVERIFY(!actions.isReady());
        app.model->bootstrap();
        app.pump();
        QVERIFY(actions.isReady());
        // Gone before the refresh runs: nothing reaches it.
        actions.refreshModels();
        app.model.reset();
        QCoreApplication::processEvents();
        QVERIFY(!actions.isReady());
        actions.persistCaches();
    }
};

KESTRUNE_APP_TEST_MAIN(tst_appactivation, AppActivationTest)
#include "tst_appactivation.moc"

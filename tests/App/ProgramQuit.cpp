// The real program on a throw-away home, quit as the Quit key quits it: every window is closed as
// the quit begins, before the views are taken down, and what was asked for just before the quit
// (a rename, the shown session's cards) is on disk once the program is gone.
#include "AsTheProgram.hpp"

#include "App/AppProgram.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionCacheStore.hpp"
#include "Storage/SessionStore.hpp"

#include <QQuickWindow>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace kestrune;

namespace {

std::string storedSession(const ZoriPaths& paths) {
    SessionStore store([] { return std::string("zori-4.6"); }, paths);
    const std::string cwd = (paths.home() / "project").string();
    std::filesystem::create_directories(cwd);
    SessionSummary summary = store.createSession(cwd, "zori-4.6");
    summary.generatedTitle = "Before the quit";
    store.saveSummary(summary);
    store.rewriteHistory({{.role = MessageRole::user, .content = "Count the files"},
                          {.role = MessageRole::assistant, .content = "There are three."}},
                         summary.info.id, cwd);
    return summary.info.id;
}

class ProgramQuit : public QObject {
    Q_OBJECT

  private slots:
    void quitClosesTheWindowsAtOnceAndFinishesTheWrites() {
        const ZoriPaths paths = ZoriPaths::fromEnvironment();
        const std::string id = storedSession(paths);
        auto program = AppProgram::start(qApp);
        QVERIFY(program);
        auto* main = testkit::shownMainWindow(*program);
        QVERIFY(main);
        AppModel& model = program->model();
        QTRY_VERIFY_WITH_TIMEOUT(model.isReady() && model.rows()->rowCount() == 1, 30000);
        model.openSettingsWindow();
        auto* settings = main->findChild<QQuickWindow*>("settings");
        QVERIFY(settings && settings->isVisible());
        model.selectSession(QString::fromStdString(id));
        QTRY_VERIFY_WITH_TIMEOUT(model.boundSession() && model.activeSession()->present(), 30000);

        // Connected after the program's own: runs once the program has acted on the quit.
        bool windowsShownAtQuit = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, main,
                         [&] { windowsShownAtQuit = main->isVisible() || settings->isVisible(); });
        QTimer::singleShot(0, qApp, [&] {
            model.renameSession(QString::fromStdString(id), QStringLiteral("Renamed as it quit"));
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        QVERIFY(!windowsShownAtQuit);
        program.reset();

        SessionStore store([] { return std::string("zori-4.6"); }, paths);
        const std::optional<SessionSummary> summary = store.findSummary(id);
        QVERIFY(summary);
        QCOMPARE(summary->generatedTitle.value_or(""), std::string("Renamed as it quit"));
        SessionCacheStore cache(systemClock(), {}, paths);
        cache.bootstrap();
        const auto cached = cache.cachedSession(id, std::nullopt);
        QVERIFY(cached);
        QVERIFY(!cached->scrollback.empty());
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramQuit>(argc, argv);
}

#include "ProgramQuit.moc"

// The real program on a throw-away home of many stored sessions and no cache yet, quit as soon as
// its start has finished: the listing of the stored sessions still running on the workers is done
// before the services it reads go, so the program ends cleanly rather than reading freed memory.
#include "AsTheProgram.hpp"

#include "App/AppProgram.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/Uuid.hpp"

#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace kestrune;

namespace {

constexpr int storedSessions = 10000;

// One session stored through the store, then copies of its folder under new ids: the store makes
// every file durable, which for thousands of sessions takes most of a minute.
void storeSessions(const ZoriPaths& paths) {
    SessionStore store([] { return std::string("zori-4.6"); }, paths);
    const std::string cwd = (paths.home() / "project").string();
    std::filesystem::create_directories(cwd);
    SessionSummary first = store.createSession(cwd, "zori-4.6");
    first.generatedTitle = "Stored session";
    store.saveSummary(first);
    const std::filesystem::path original = paths.sessionDirectory(cwd, first.info.id);
    std::ifstream in(original / "summary.json");
    const std::string summary{std::istreambuf_iterator<char>(in), {}};
    for (int i = 1; i < storedSessions; ++i) {
        const std::string id = makeUuid();
        const std::filesystem::path folder = paths.sessionDirectory(cwd, id);
        std::filesystem::create_directories(folder);
        std::string copy = summary;
        copy.replace(copy.find(first.info.id), first.info.id.size(), id);
        std::ofstream(folder / "summary.json") << copy;
        std::ofstream(folder / "chat_history.jsonl");
    }
}

class ProgramQuitAtStart : public QObject {
    Q_OBJECT

  private slots:
    void quittingWhileTheStoredSessionsAreListedEndsCleanly() {
        storeSessions(ZoriPaths::fromEnvironment());
        auto program = AppProgram::start(qApp);
        QVERIFY(program);
        QVERIFY(testkit::shownMainWindow(*program));
        // The first rows are in: the listing behind them still reads the rest.
        auto* rows = program->model().rows();
        const auto quitOnRows = [rows] {
            if (rows->rowCount() > 0)
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        };
        QObject::connect(rows, &QAbstractItemModel::rowsInserted, qApp, quitOnRows);
        QObject::connect(rows, &QAbstractItemModel::modelReset, qApp, quitOnRows);
        QCoreApplication::exec();
        program.reset();
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramQuitAtStart>(argc, argv);
}

#include "ProgramQuitAtStart.moc"

// The real program on a throw-away home of many stored sessions and no clean-end mark, as after a
// kill, a crash or the first start after the sessions were written: its window shows, with rows, and
// answers while the sweep of the session folders runs behind it; a session opened meanwhile waits
// for the sweep before it is made live (its writes follow).
#include "AsTheProgram.hpp"

#include "App/AppProgram.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/Json.hpp"
#include "Support/Uuid.hpp"

#include <QQuickWindow>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

using namespace kestrune;

namespace fs = std::filesystem;

namespace {

// Enough that the sweep takes a while; the held sweep below, not the count, makes the window come
// first, and the rows the window holds are the most recent ones whatever the count.
constexpr int storedSessions = 10000;

// One session stored through the store, then copies of its folder under new ids (the store makes
// every file durable, which for this many sessions takes minutes); the first one's id.
std::string storeSessions(const ZoriPaths& paths) {
    SessionStore store([] { return std::string("zori-4.6"); }, paths);
    const std::string cwd = (paths.home() / "project").string();
    fs::create_directories(cwd);
    SessionSummary first = store.createSession(cwd, "zori-4.6");
    first.generatedTitle = "Stored session";
    store.saveSummary(first);
    const fs::path original = paths.sessionDirectory(cwd, first.info.id);
    std::ifstream in(original / "summary.json");
    const std::string summary{std::istreambuf_iterator<char>(in), {}};
    for (int i = 1; i < storedSessions; ++i) {
        const std::string id = makeUuid();
        const fs::path folder = paths.sessionDirectory(cwd, id);
        fs::create_directory(folder);
        std::string copy = summary;
        copy.replace(copy.find(first.info.id), first.info.id.size(), id);
        std::ofstream(folder / "summary.json") << copy;
        std::ofstream(folder / "chat_history.jsonl");
    }
    return first.info.id;
}

// A delete into the trash that a crash cut short, left in a project folder, whose record is a pipe:
// the sweep of the session folders, reading the record, stops there until the record is written.
// Written by `release`, or after a minute by a thread of its own, so a start that waits for the
// sweep before its window shows ends, and the test says so.
class HeldSweep {
  public:
    explicit HeldSweep(const ZoriPaths& paths)
        : leftover_(paths.sessionsDirectory() / "held-project" / ".kestrune-move-held"),
          record_(
              encodeJsonLine(Json{{"source", (leftover_.parent_path() / "gone").string()},
                                  {"destination", (paths.deletedSessionsDirectory() / "gone").string()}})) {
        fs::create_directories(leftover_ / "item");
        if (::mkfifo((leftover_ / "move.json").c_str(), 0600) != 0)
            throw std::runtime_error("no pipe");
        writer_ = std::jthread([this](std::stop_token) {
            std::unique_lock lock(mutex_);
            if (!released_.wait_for(lock, std::chrono::minutes(1), [this] { return releasing_; }))
                gaveUp_ = true;
            lock.unlock();
            // Opening blocks until the sweep opens the pipe to read it.
            const int fd = ::open((leftover_ / "move.json").c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                [[maybe_unused]] auto written = ::write(fd, record_.data(), record_.size());
                ::close(fd);
            }
        });
    }

    void release() {
        std::lock_guard lock(mutex_);
        releasing_ = true;
        released_.notify_all();
    }
    // The minute passed before the test released the sweep.
    bool gaveUp() const { return gaveUp_; }
    const fs::path& leftover() const { return leftover_; }

  private:
    fs::path leftover_;
    std::string record_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool releasing_ = false;
    std::atomic<bool> gaveUp_ = false;
    std::jthread writer_;
};

class ProgramStartAfterCrash : public QObject {
    Q_OBJECT

  private slots:
    void theWindowShowsAndAnswersWhileTheSessionFoldersAreSwept() {
        const ZoriPaths paths = ZoriPaths::fromEnvironment();
        const QString stored = QString::fromStdString(storeSessions(paths));
        QVERIFY(!fs::exists(paths.home() / "kestrune.clean-end"));
        HeldSweep sweep(paths);

        auto program = AppProgram::start(qApp);
        QVERIFY(program);
        QVERIFY2(!sweep.gaveUp(), "the start waited a minute for the sweep of the session folders");
        auto* main = testkit::shownMainWindow(*program);
        QVERIFY(main);
        int frames = 0;
        QObject::connect(main, &QQuickWindow::frameSwapped, main, [&] { ++frames; });
        AppModel& model = program->model();
        // The window draws and the start finishes; the rows are the most recent ones, however many
        // sessions are stored: the GUI thread's work does not grow with them.
        QTRY_VERIFY_WITH_TIMEOUT(frames > 0 && model.isReady() && model.rows()->rowCount() > 0, 50000);
        QVERIFY(model.rows()->rowCount() <= int(SessionManager::listedSessions) + 1);
        QVERIFY2(!sweep.gaveUp(), "the window waited a minute for the sweep of the session folders");
        QVERIFY(fs::exists(sweep.leftover()));

        // It answers: the settings window asked for opens.
        model.openSettingsWindow();
        auto* settings = main->findChild<QQuickWindow*>("settings");
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isVisible(), 30000);

        // A session opened now is made live only once the sweep has ended.
        model.selectSession(stored);
        QTest::qWait(300);
        QVERIFY(!model.boundSession());
        QVERIFY(!sweep.gaveUp());
        sweep.release();
        QTRY_VERIFY_WITH_TIMEOUT(model.boundSession() && !fs::exists(sweep.leftover()), 60000);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramStartAfterCrash>(argc, argv);
}

#include "ProgramStartAfterCrash.moc"

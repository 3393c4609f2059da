// Returning the memory the allocator holds freed once the main window goes still: only after its
// frames stop, on the workers, counting the free bytes only after the resident size grew or, at the
// late look, after a look that counted, and trimming only when enough lies free, except at the
// first look after start-up, which gives back whatever lies free.
#include "AppTestRegistry.hpp"

#include "App/IdleMemoryReturn.hpp"
#include "Support/Executor.hpp"

#include <QQuickWindow>
#include <QtTest>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t mib = 1024 * 1024;

// The main window, the return over an allocator the test sets and watches, and the workers the
// test runs. Unless the test gives its own, the renderer's release is the window's, which for a
// window never shown drops its job and goes on at once.
struct IdleReturnFixture {
    explicit IdleReturnFixture(std::chrono::milliseconds stillDelay,
                               IdleMemoryReturn::RendererRelease releaseRenderer = {}) {
        idleReturn = new IdleMemoryReturn(window, workers, stillDelay,
                                          {[this] { return resident; },
                                           [this] {
                                               ++counts;
                                               return freed;
                                           },
                                           [this] {
                                               ++returns;
                                               resident -= freed;
                                               freed = 0;
                                           }},
                                          std::move(releaseRenderer));
    }
    // One frame, then the look the still window starts, run on the workers.
    void frameThenLook() {
        emit window.afterAnimating();
        QTRY_COMPARE_WITH_TIMEOUT(workers->pendingCount(), 1u, 10000);
        workers->runPending();
    }
    QQuickWindow window;
    IdleMemoryReturn* idleReturn = nullptr; // the window's child
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    std::size_t resident = 200 * mib;
    std::size_t freed = 0;
    int counts = 0;
    int returns = 0;
};

} // namespace

class WindowIdleMemoryTest : public QObject {
    Q_OBJECT

  private slots:
    void aStillWindowReturnsWhatIsWorthIt_data() {
        QTest::addColumn<qulonglong>("freed");
        QTest::addColumn<int>("returns");
        QTest::newRow("just under the bound") << qulonglong(IdleMemoryReturn::worthReturning - 1) << 0;
        QTest::newRow("at the bound") << qulonglong(IdleMemoryReturn::worthReturning) << 1;
    }
    void aStillWindowReturnsWhatIsWorthIt() {
        QFETCH(qulonglong, freed);
        QFETCH(int, returns);
        // The late look, 1.6 s on, never lands between the steps.
        IdleReturnFixture f(200ms);
        QCOMPARE(f.workers->pendingCount(), 0u); // no frame yet: nothing to wait for
        f.frameThenLook();                       // the first look of the run, with nothing free
        f.resident += IdleMemoryReturn::worthReturning;
        f.freed = freed;
        emit f.window.afterAnimating();
        QTRY_COMPARE_WITH_TIMEOUT(f.workers->pendingCount(), 1u, 10000);
        QCOMPARE(f.counts, 1); // the look runs on the workers
        f.workers->runPending();
        QCOMPARE(f.counts, 2);
        QCOMPARE(f.returns, returns);
    }

    // Start-up leaves some MB free in pieces that no later growth brings to the bound: the first
    // look of the run returns whatever lies free, and so does the first after the program asks
    // again (once the agent home is read); the looks between keep the bound.
    void whatStartUpLeftFreeGoesBackAtTheFirstLook_data() {
        QTest::addColumn<qulonglong>("freed");
        QTest::addColumn<int>("returns");
        QTest::newRow("nothing free") << qulonglong(0) << 0;
        QTest::newRow("a little free") << qulonglong(mib) << 1;
    }
    void whatStartUpLeftFreeGoesBackAtTheFirstLook() {
        QFETCH(qulonglong, freed);
        QFETCH(int, returns);
        IdleReturnFixture f(200ms);
        f.freed = freed;
        f.frameThenLook();
        QCOMPARE(f.counts, 1);
        QCOMPARE(f.returns, returns);
        f.freed = mib;
        f.frameThenLook();
        QCOMPARE(f.counts, 1);
        QCOMPARE(f.returns, returns);
        f.idleReturn->returnAllAtNextLook();
        f.frameThenLook();
        QCOMPARE(f.counts, 2);
        QCOMPARE(f.returns, returns + 1);
        f.freed = mib;
        f.frameThenLook();
        QCOMPARE(f.returns, returns + 1);
    }

    // Counting the free bytes walks the allocator's lists: a still window with a blinking caret
    // looks twice a second, so the count waits for the process to stand the bound above its size
    // after the last return; what the garbage collector frees later is counted by a later look.
    void theFreeBytesAreCountedOnlyAfterGrowth() {
        IdleReturnFixture f(200ms); // the late look, 1.6 s on, never lands between the steps
        f.freed = 40 * mib;
        f.frameThenLook();
        QCOMPARE(f.returns, 1); // 160 MiB resident now
        f.resident = 160 * mib + IdleMemoryReturn::worthReturning - 1;
        f.freed = 20 * mib;
        f.frameThenLook();
        QCOMPARE(f.counts, 1);
        f.resident = 150 * mib; // the mark follows a shrink
        f.frameThenLook();
        QCOMPARE(f.counts, 1);
        f.resident = 150 * mib + IdleMemoryReturn::worthReturning;
        f.freed = 10 * mib;
        f.frameThenLook();
        QCOMPARE(f.counts, 2);
        QCOMPARE(f.returns, 1);
        f.freed = 20 * mib; // the collector let go of more
        f.frameThenLook();
        QCOMPARE(f.counts, 3);
        QCOMPARE(f.returns, 2);
    }

    // Opening a long session lets go of most of its memory only after the window went still (items
    // released late, the collector): the late look counts the free bytes even though the process
    // stands no higher than at the return of the first look, since freeing does not raise it.
    void whatIsFreedAfterAReturnGoesBackAtTheLateLook() {
        IdleReturnFixture f(20ms);
        f.freed = 40 * mib;
        f.frameThenLook();
        QCOMPARE(f.returns, 1);
        QCOMPARE(f.resident, 160 * mib);
        f.freed = 60 * mib; // let go of since, still resident
        QTRY_COMPARE_WITH_TIMEOUT(f.workers->pendingCount(), 1u, 10000);
        f.workers->runPending();
        QCOMPARE(f.counts, 2);
        QCOMPARE(f.returns, 2);
        QCOMPARE(f.resident, 100 * mib);
        // The allocator keeps counting returned pages as free: a still spell with no growth since
        // must not count and return them again, neither at its first look nor at its late one.
        f.freed = 30 * mib;
        f.frameThenLook();
        QTRY_COMPARE_WITH_TIMEOUT(f.workers->pendingCount(), 1u, 10000);
        f.workers->runPending();
        QCOMPARE(f.counts, 2);
        QCOMPARE(f.returns, 2);
    }

    // The render thread keeps copies of the busiest frames' uploads for reuse: the first look of a
    // still spell has it let them go and counts only once it has, so what they held is counted
    // (and returned) by that look; the late look of the spell finds them gone and asks no more.
    void theFirstLookCountsAfterTheRendererLetGo() {
        int releases = 0;
        std::function<void()> afterRelease;
        IdleReturnFixture f(20ms, [&](std::function<void()> then) {
            ++releases;
            afterRelease = std::move(then);
        });
        emit f.window.afterAnimating();
        QTRY_COMPARE_WITH_TIMEOUT(releases, 1, 10000);
        QTest::qWait(50);
        QCOMPARE(f.workers->pendingCount(), 0u);    // the count waits for the release
        f.freed = IdleMemoryReturn::worthReturning; // what the render thread let go of
        afterRelease();
        QCOMPARE(f.workers->pendingCount(), 1u);
        f.workers->runPending();
        QCOMPARE(f.counts, 1);
        QCOMPARE(f.returns, 1);
        QTRY_COMPARE_WITH_TIMEOUT(f.workers->pendingCount(), 1u, 10000); // the late look
        f.workers->runPending();
        QCOMPARE(releases, 1);
    }

    // A stream or a scroll draws frame after frame: each frame puts the look off again.
    void everyFramePutsTheLookOff() {
        IdleReturnFixture f(2000ms);
        f.freed = IdleMemoryReturn::worthReturning;
        emit f.window.afterAnimating();
        QTest::qWait(1200);
        emit f.window.afterAnimating();
        QTest::qWait(1200);
        QCOMPARE(f.workers->pendingCount(), 0u);
        QTRY_COMPARE_WITH_TIMEOUT(f.workers->pendingCount(), 1u, 10000);
        f.workers->runPending();
        QCOMPARE(f.returns, 1);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_windowidlememory, WindowIdleMemoryTest)
#include "tst_windowidlememory.moc"

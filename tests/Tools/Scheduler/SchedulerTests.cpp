/*
 * Checks how interval texts become periods, how the create, list and delete tools work on one
 * shared SchedulerStore, and when the store's timer fires jobs. The timer tests create jobs,
 * advance a virtual clock and let the store call a handler on its own thread. FiredJobs records
 * each call under a lock and wakes the waiting test. Advancing the clock does not itself show that
 * the timer has caught up, so the tests wait for a job to fire before they count firings.
 */
#include "Model/Records/ToolError.hpp"
#include "Tools/Scheduler/ScheduleInterval.hpp"
#include "Tools/Scheduler/SchedulerCreateTool.hpp"
#include "Tools/Scheduler/SchedulerDeleteTool.hpp"
#include "Tools/Scheduler/SchedulerListTool.hpp"
#include "Tools/ToolsTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Job = SchedulerStore::Job;

TEST(ScheduleInterval, PeriodsItUnderstands) {
    // Outer spaces, a space before the unit and capitals are accepted; signs, fractions, zero and
    // unknown units are not. The longest period is 366 days, and a number too large for an integer
    // gives no period instead of wrapping round.
    const std::pair<const char*, std::optional<std::chrono::milliseconds>> cases[] = {
        {"30s", 30s},
        {"5m", 5min},
        {" 2h ", 2h},
        {"1d", 24h},
        {"10 M", 10min},
        {"366d", 366 * 24h},
        {"367d", std::nullopt},
        {"0m", std::nullopt},
        {"-5m", std::nullopt},
        {"+5m", std::nullopt},
        {"5", std::nullopt},
        {"m", std::nullopt},
        {"5w", std::nullopt},
        {"1.5h", std::nullopt},
        {"", std::nullopt},
        {"every tuesday", std::nullopt},
        {"99999999999999999999s", std::nullopt},
    };
    for (const auto& [text, period] : cases)
        EXPECT_EQ(parseScheduleInterval(text), period) << text;
}

// The store has no handler, so nothing fires here. All three tools hold the same store, so what
// one changes the others see.
class SchedulerTools : public ::testing::Test {
  protected:
    ToolResult call(const ToolExecutor& tool, const std::string& arguments,
                    const std::string& sessionId = "s-1") {
        return tool.run(arguments, testkit::toolContext("/w", sessionId), {});
    }

    std::shared_ptr<SchedulerStore> scheduler =
        std::make_shared<SchedulerStore>(std::make_shared<VirtualClock>());
    SchedulerCreateTool create{scheduler};
    SchedulerListTool list{scheduler};
    SchedulerDeleteTool remove{scheduler};
};

TEST_F(SchedulerTools, CreateRecordsTheJobAsGiven) {
    struct Case {
        const char* arguments;
        Job job;
    };
    // A missing or wrongly typed field takes its default, so the number 5 becomes "5m", but an
    // empty interval is a string and is kept. The text "false" is no boolean, so that job stays
    // recurring.
    const Case cases[] = {
        {"", {"", "5m", "", true}},
        {R"({"interval": "", "prompt": "check CI"})", {"", "", "check CI", true}},
        {R"({"interval": "1h", "prompt": "p", "recurring": "false"})", {"", "1h", "p", true}},
        {R"({"interval": "1h", "prompt": "p", "recurring": false})", {"", "1h", "p", false}},
        {R"({"interval": 5, "prompt": 7})", {"", "5m", "", true}},
    };
    for (const auto& c : cases) {
        ToolResult result = call(create, c.arguments);
        // Jobs pile up over the cases and are listed in order of creation, so the last is the one
        // just made.
        const Job job = scheduler->list().back();
        EXPECT_EQ(result, ToolResult::ok("Scheduled " + job.id + " every " + c.job.interval)) << c.arguments;
        Job expected = c.job;
        // The id is generated, so it is copied across and the comparison covers the other fields.
        expected.id = job.id;
        EXPECT_EQ(job, expected) << c.arguments;
    }
    // Empty arguments are accepted, but valid JSON that is not an object is an error.
    EXPECT_THROW(call(create, "[]"), ToolError);
}

TEST_F(SchedulerTools, ListAndDeleteAcrossSessions) {
    EXPECT_EQ(call(list, ""), ToolResult::ok("No scheduled tasks"));
    // 79 letters and the "é" make 80 characters but 81 bytes in UTF-8. The list must cut after 80
    // characters; counting bytes would split the last one.
    const std::string longPrompt = std::string(79, 'a') + "\u00e9" + "tail that is cut off";
    call(create, Json{{"interval", "5m"}, {"prompt", longPrompt}}.dump(), "s-1");
    call(create, R"({"interval": "1d", "prompt": "nightly\nreport", "recurring": false})", "s-2");
    const auto jobs = scheduler->list();
    ASSERT_EQ(jobs.size(), 2u);
    // Session s-3 created nothing and still sees both jobs, as the list is not divided by session.
    // The line break in the second prompt is kept.
    EXPECT_EQ(call(list, "", "s-3"),
              ToolResult::ok(jobs[0].id + ": every 5m \u2014 " + std::string(79, 'a') + "\u00e9\n" +
                             jobs[1].id + ": every 1d \u2014 nightly\nreport"));

    const std::string deleteFirst = Json{{"id", jobs[0].id}}.dump();
    // The job came from s-1, yet s-2 may delete it. A repeated delete and a missing id both give
    // "Not found".
    EXPECT_EQ(call(remove, deleteFirst, "s-2"), ToolResult::ok("Deleted " + jobs[0].id));
    EXPECT_EQ(call(remove, deleteFirst, "s-2"), ToolResult::fail("Not found"));
    EXPECT_EQ(call(remove, "{}"), ToolResult::fail("Not found"));
    EXPECT_EQ(scheduler->list(), std::vector<Job>{jobs[1]});
}

// The ids of the jobs that fell due, in firing order; `onFire` runs for each on the timer's thread.
class FiredJobs {
  public:
    // The handler keeps a pointer to this object, which must outlive the store. `onFire` runs
    // first and without the lock, so it has finished by the time a waiter sees the id; if it
    // throws, the id is not recorded.
    SchedulerStore::DueHandler handler(std::function<void(const Job&)> onFire = {}) {
        return [this, onFire](const Job& job) {
            if (onFire)
                onFire(job);
            std::lock_guard lock(mutex_);
            ids_.push_back(job.id);
            changed_.notify_all();
        };
    }
    // Waits until `id` has fired; false after ten seconds of real time (a hang, not a timing check).
    bool waitFor(const std::string& id) {
        // Any earlier firing satisfies this at once. A second firing of a recurring job therefore
        // has to be shown with a marker and a count.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return std::count(ids_.begin(), ids_.end(), id) > 0; });
    }
    std::vector<std::string> ids() const {
        std::lock_guard lock(mutex_);
        return ids_;
    }
    long count(const std::string& id) const {
        // Counts a copy, because ids() takes the lock itself and the mutex cannot be locked twice
        // by one thread.
        auto all = ids();
        return std::count(all.begin(), all.end(), id);
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> ids_;
};

// Jobs fall due in virtual time. The timer fires due jobs in order of due time (then of creation), one
// at a time, so a marker job that has fired shows that every job due before it was dealt with.
class SchedulerTimer : public ::testing::Test {
  protected:
    void start(std::function<void(const Job&)> onFire = {}) {
        scheduler = std::make_unique<SchedulerStore>(clock, fired.handler(std::move(onFire)));
    }
    // A one-off job falling due `after` from now; returns once it has fired.
    void passWithMarker(std::chrono::milliseconds after) {
        // The delay is written in whole seconds, so 4min becomes "240s"; under one second it would
        // be "0s", which names no period, and the marker would not fire. The job must exist before
        // the clock moves, as its due time counts from creation.
        const std::string marker =
            scheduler->create(std::to_string(after.count() / 1000) + "s", "marker", false);
        clock->advance(after);
        ASSERT_TRUE(fired.waitFor(marker));
    }

    // The store is declared last and so destroyed first, while the clock and the recorder its
    // timer uses still exist.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    FiredJobs fired;
    std::unique_ptr<SchedulerStore> scheduler;
};

TEST_F(SchedulerTimer, RecurringJobFiresOncePerDueTime) {
    start();
    const std::string job = scheduler->create("5m", "check CI", true);
    // The marker fires at 4m, before the job's first due time at 5m. The next one, at 9m, shows
    // that the job did not fire twice.
    passWithMarker(4min);
    EXPECT_EQ(fired.count(job), 0);
    clock->advance(1min);
    ASSERT_TRUE(fired.waitFor(job));
    passWithMarker(4min);
    EXPECT_EQ(fired.count(job), 1);
    clock->advance(1min);
    ASSERT_TRUE(fired.waitFor(job));
    // The wait above was already satisfied by the firing at 5m; this marker at 10m1s makes the
    // count of two reliable.
    passWithMarker(1s);
    EXPECT_EQ(fired.count(job), 2);

    // At 25m1s three due times have passed (15m, 20m, 25m): one firing, and the next at 30m.
    clock->advance(15min);
    passWithMarker(1s);
    EXPECT_EQ(fired.count(job), 3);
    // Now at 29m2s, just short of the next due time; the minute after it passes 30m and brings the
    // fourth firing.
    passWithMarker(4min);
    EXPECT_EQ(fired.count(job), 3);
    passWithMarker(1min);
    EXPECT_EQ(fired.count(job), 4);
}

TEST_F(SchedulerTimer, OneOffJobFiresOnceAndIsGone) {
    start();
    const std::string job = scheduler->create("1m", "once", false);
    clock->advance(1min);
    ASSERT_TRUE(fired.waitFor(job));
    // The list is read as soon as the firing is recorded, so the store has to drop a one-off job
    // before it calls the handler.
    EXPECT_TRUE(scheduler->list().empty());
    passWithMarker(10min);
    EXPECT_EQ(fired.count(job), 1);
}

TEST_F(SchedulerTimer, JobRemovedWhileDueDoesNotFire) {
    std::string second;
    // This runs on the timer's thread while "second" is already due, so the store must allow a
    // removal from inside its handler and look again before each firing. The id is captured by
    // reference because it is known only after start.
    start([&](const Job& job) {
        if (job.prompt == "first")
            scheduler->remove(second);
    });
    const std::string first = scheduler->create("5m", "first", true);
    second = scheduler->create("5m", "second", true);
    // Due with the other two, after them.
    const std::string marker = scheduler->create("5m", "marker", false);
    clock->advance(5min);
    ASSERT_TRUE(fired.waitFor(marker));
    EXPECT_EQ(fired.ids(), (std::vector<std::string>{first, marker}));
    EXPECT_FALSE(scheduler->remove(second));
}

TEST_F(SchedulerTimer, IntervalNamingNoPeriodIsOnlyRecorded) {
    start();
    const std::string job = scheduler->create("every tuesday", "p", true);
    // The marker's "2592000s" is 30 days, well within the longest period, so the timer is shown to
    // run while the unreadable interval never falls due.
    passWithMarker(std::chrono::hours(24 * 30));
    EXPECT_EQ(fired.count(job), 0);
    EXPECT_EQ(scheduler->list().front().id, job);
}

TEST_F(SchedulerTimer, HandlerThatThrowsLeavesTheTimerRunning) {
    // Atomic because the timer's thread writes it while the test reads it. The throw comes before
    // FiredJobs records the id, so attempts have to be counted here.
    std::atomic<int> attempts = 0;
    start([&attempts](const Job& job) {
        if (job.prompt == "boom") {
            ++attempts;
            throw std::runtime_error("no session to run it in");
        }
    });
    scheduler->create("1m", "boom", true);
    // The jump passes the due times at 1m and 2m, which gives one attempt; the marker firing after
    // it shows that the timer survived the exception.
    passWithMarker(2min);
    EXPECT_EQ(attempts, 1);
    // The failing job keeps its schedule too (the due times a jump passes fire once).
    passWithMarker(5min);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(scheduler->list().size(), 1u);
}

// Without a handler no timer sleeps on the clock, and the job stays listed long after its due
// time.
TEST(SchedulerWithoutHandler, RecordsWithoutATimer) {
    auto clock = std::make_shared<VirtualClock>();
    SchedulerStore scheduler(clock);
    scheduler.create("1s", "p", true);
    clock->advance(1h);
    EXPECT_EQ(clock->sleeperCount(), 0u);
    EXPECT_EQ(scheduler.list().size(), 1u);
}

} // namespace
} // namespace kestrune

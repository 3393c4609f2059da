/*
 * Raises real signals in the test process and checks the request a watcher hands to a
 * ManualExecutor. The executor queues work until the test calls runPending, so a test can look at
 * the process between a signal's arrival and the handling of its request. Each watcher lives in an
 * inner scope, because the checks after it depend on its destructor having run.
 */
#include "Support/ShutdownSignals.hpp"

#include "support/RealTime.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <stdexcept>
#include <vector>

namespace kestrune {
namespace {

sighandler_t currentHandler(int signal) {
    // A null new action makes this a pure query: the handling in force is copied out and left
    // unchanged.
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

TEST(ShutdownSignalWatcher, HandsEachOfTheSignalsToTheExecutorOnceAndPutsTheOldHandlingBack) {
    // Each round starts from SIG_IGN, which differs from the SIG_DFL expected while a request is
    // pending, so the last check can tell restored handling from handling merely reset to the
    // default.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(signal, SIG_IGN);
        auto executor = std::make_shared<ManualExecutor>();
        std::vector<int> requests;
        {
            ShutdownSignalWatcher watcher(executor, [&](int received) { requests.push_back(received); });
            EXPECT_THROW(ShutdownSignalWatcher(executor, [](int) {}), std::logic_error)
                << "signal handling is the whole process's: one watcher at a time";
            ::raise(signal);
            // The watcher may queue the request some time after raise returns, so the test waits
            // for it.
            ASSERT_TRUE(testkit::eventually([&] { return executor->pendingCount() == 1; })) << signal;
            EXPECT_EQ(currentHandler(signal), SIG_DFL) << "a second signal would end the program at once";
            EXPECT_TRUE(requests.empty()) << "nothing runs off the executor";
            executor->runPending();
        }
        EXPECT_EQ(requests, std::vector<int>{signal});
        EXPECT_EQ(currentHandler(signal), SIG_IGN);
        ::signal(signal, SIG_DFL);
    }
}

TEST(ShutdownSignalWatcher, SignalsThatComeTogetherMakeOneRequest) {
    auto executor = std::make_shared<ManualExecutor>();
    std::vector<int> requests;
    {
        ShutdownSignalWatcher watcher(executor, [&](int received) { requests.push_back(received); });
        ::raise(SIGINT);
        ::raise(SIGHUP);
        ASSERT_TRUE(testkit::eventually([&] { return executor->pendingCount() == 1; }));
        executor->runPending();
    }
    // SIGINT was raised first, so it is the one reported; SIGHUP adds neither a second value nor
    // another pending entry.
    EXPECT_EQ(requests, std::vector<int>{SIGINT});
    EXPECT_EQ(executor->pendingCount(), 0u);
}

} // namespace
} // namespace kestrune

#include "Platform/BoundedSecretStore.hpp"
#include "support/GatedSecretStore.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

struct LateAnswer {
    std::string service;
    std::string account;
    std::optional<std::string> secret;
    bool operator==(const LateAnswer&) const = default;
};

// A keyring that answers only when the test opens it, held to the default deadline on a virtual clock.
struct BoundedKeyring : ::testing::Test {
    std::shared_ptr<GatedSecretStore> keyring = std::make_shared<GatedSecretStore>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::mutex lateMutex;
    std::vector<LateAnswer> late;
    std::optional<BoundedSecretStore> bounded{std::in_place, keyring, clock,
                                              [this](const std::string& service, const std::string& account,
                                                     const std::optional<std::string>& secret) {
                                                  std::lock_guard lock(lateMutex);
                                                  late.push_back({service, account, secret});
                                              }};

    std::vector<LateAnswer> lateAnswers() {
        std::lock_guard lock(lateMutex);
        return late;
    }

    // Waits (in real time) for the late answers the keyring's thread hands over.
    bool waitForLateAnswers(std::size_t count) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (lateAnswers().size() >= count)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static bool stillWaiting(std::future<void>& call) {
        return call.wait_for(50ms) == std::future_status::timeout;
    }
};

} // namespace

TEST_F(BoundedKeyring, AnAnswerInTimeIsTheAnswerAndLeavesNoTimerBehind) {
    keyring->MemorySecretStore::store("svc", "acct", "sk-1");
    keyring->open();
    EXPECT_EQ(bounded->read("svc", "acct"), "sk-1");
    EXPECT_FALSE(bounded->read("svc", "other"));
    bounded->store("svc", "acct", "sk-2");
    EXPECT_EQ(keyring->MemorySecretStore::read("svc", "acct"), "sk-2");
    keyring->setFailStores(true);
    EXPECT_THROW(bounded->store("svc", "acct", "sk-3"), SecretStoreError)
        << "a refusal in time is the keyring's";
    EXPECT_EQ(clock->pendingTimerCount(), 0u);
    EXPECT_TRUE(lateAnswers().empty());
}

TEST_F(BoundedKeyring, AReadGivesUpAtItsDeadlineAndItsLateAnswerIsHandedOver) {
    keyring->MemorySecretStore::store("svc", "acct", "sk-late");
    std::future<void> read = std::async(
        std::launch::async, [&] { EXPECT_THROW(bounded->read("svc", "acct"), SecretStoreNotAnswering); });
    ASSERT_TRUE(keyring->waitForCalls(1));
    clock->advance(1999ms);
    EXPECT_TRUE(stillWaiting(read)) << "the deadline is two seconds";
    clock->advance(1ms);
    read.get();
    EXPECT_TRUE(lateAnswers().empty());

    keyring->open();
    ASSERT_TRUE(waitForLateAnswers(1));
    EXPECT_EQ(lateAnswers(), (std::vector<LateAnswer>{{"svc", "acct", "sk-late"}}));
}

// A read asked for early (while the window loads) spends its deadline then: a read that joins it
// waits only for what is left, and the keyring is asked once.
TEST_F(BoundedKeyring, AReadJoinsOneOnItsWayAndSharesItsDeadline) {
    bounded->prefetch("svc", "acct");
    ASSERT_TRUE(keyring->waitForCalls(1));
    clock->advance(1500ms);
    std::future<void> joined = std::async(
        std::launch::async, [&] { EXPECT_THROW(bounded->read("svc", "acct"), SecretStoreNotAnswering); });
    EXPECT_TRUE(stillWaiting(joined));
    clock->advance(500ms);
    joined.get();
    // Past the deadline a read of the same pair gives up at once instead of queueing behind it.
    EXPECT_THROW(bounded->read("svc", "acct"), SecretStoreNotAnswering);

    keyring->open();
    ASSERT_TRUE(waitForLateAnswers(1));
    EXPECT_EQ(lateAnswers(), (std::vector<LateAnswer>{{"svc", "acct", std::nullopt}}))
        << "an empty keyring's late answer is handed over too";
    EXPECT_EQ(keyring->calls(), 1u);
    keyring->MemorySecretStore::store("svc", "acct", "sk-now");
    EXPECT_EQ(bounded->read("svc", "acct"), "sk-now") << "a read after the answer asks anew";
}

// Writes queue behind a stuck call; each caller is held only to its own deadline, and the write
// still lands, in order, once the keyring answers.
TEST_F(BoundedKeyring, WritesBehindAStuckCallGiveUpAtTheirDeadlineAndLandLater) {
    bounded->prefetch("svc", "acct");
    ASSERT_TRUE(keyring->waitForCalls(1));
    clock->advance(2s);
    std::future<void> store = std::async(std::launch::async, [&] {
        try {
            bounded->store("svc", "acct", "sk-typed");
            ADD_FAILURE() << "the store should not have answered";
        } catch (const SecretStoreNotAnswering& error) {
            EXPECT_STREQ(error.what(), "the keyring is not answering");
        }
    });
    ASSERT_TRUE(clock->waitForTimers(1, 10s));
    EXPECT_TRUE(stillWaiting(store)) << "its own deadline starts when it is asked for";
    clock->advance(2s);
    store.get();
    std::future<void> removal = std::async(std::launch::async, [&] { bounded->remove("svc", "other"); });
    ASSERT_TRUE(clock->waitForTimers(1, 10s));
    clock->advance(2s);
    removal.get(); // a removal that does not answer is no error

    keyring->open();
    ASSERT_TRUE(waitForLateAnswers(1));
    for (int attempt = 0; attempt < 1000 && !keyring->MemorySecretStore::read("svc", "acct"); ++attempt)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(keyring->MemorySecretStore::read("svc", "acct"), "sk-typed");
}

TEST_F(BoundedKeyring, GoingAwayCancelsTheStuckCallAndAnswersTheQueuedOnes) {
    bounded->prefetch("svc", "acct");
    ASSERT_TRUE(keyring->waitForCalls(1));
    std::future<void> queued = std::async(std::launch::async, [&] {
        EXPECT_THROW(bounded->store("svc", "acct", "sk"), SecretStoreNotAnswering);
    });
    ASSERT_TRUE(clock->waitForTimers(2, 10s));
    bounded.reset();
    queued.get();
    EXPECT_TRUE(keyring->wasCancelled());
    EXPECT_TRUE(lateAnswers().empty());
}

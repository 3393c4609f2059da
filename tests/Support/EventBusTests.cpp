/*
 * Exercises named events whose handlers run later, on an executor that the tests step by hand. A
 * post only queues a delivery; running the executor then calls the handlers still subscribed at
 * that moment. That gap lets the tests unsubscribe, or destroy the bus, between post and delivery.
 */
#include "Support/EventBus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

namespace {

// The executor must stay declared before the bus, whose initialiser takes it.
struct EventBusTest : ::testing::Test {
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    EventBus bus{executor};
};

} // namespace

// Handlers of one name run in the order they subscribed. The payload is posted as a std::string
// because any_cast needs the exact type: a bare literal would be stored as a const char* and make
// the cast throw.
TEST_F(EventBusTest, DeliversThroughTheExecutorToHandlersOfThatNameOnly) {
    std::vector<std::string> received;
    bus.subscribe("Kestrune.one", [&](const std::any& payload) {
        received.push_back("one:" + std::any_cast<std::string>(payload));
    });
    bus.subscribe("Kestrune.two", [&](const std::any&) { received.push_back("two"); });
    bus.subscribe("Kestrune.one", [&](const std::any& payload) { received.push_back("one again"); });

    bus.post("Kestrune.one", std::string("hello"));
    EXPECT_TRUE(received.empty()) << "delivery must wait for the executor";

    executor->runPending();
    EXPECT_EQ(received, (std::vector<std::string>{"one:hello", "one again"}));
}

// The second post is already queued when the handler leaves, yet the count stays at 1, so
// subscription is checked at delivery and not at posting.
TEST_F(EventBusTest, UnsubscribedHandlerMissesDeliveriesAlreadyPosted) {
    int calls = 0;
    const auto token = bus.subscribe("Kestrune.tick", [&](const std::any&) { ++calls; });
    bus.post("Kestrune.tick");
    executor->runPending();
    bus.post("Kestrune.tick");
    bus.unsubscribe(token);
    executor->runPending();
    EXPECT_EQ(calls, 1);
}

// The first handler captures the token by reference because it is assigned only after both
// subscriptions exist. Both handlers belong to the same delivery, so the bus has to check each one
// again just before calling it.
TEST_F(EventBusTest, HandlerUnsubscribedByAnEarlierHandlerDuringDeliveryIsSkipped) {
    int laterCalls = 0;
    std::uint64_t later = 0;
    bus.subscribe("Kestrune.tick", [&](const std::any&) { bus.unsubscribe(later); });
    later = bus.subscribe("Kestrune.tick", [&](const std::any&) { ++laterCalls; });
    bus.post("Kestrune.tick");
    executor->runPending();
    EXPECT_EQ(laterCalls, 0);
}

TEST(EventBus, DeliveryPendingWhenTheBusIsDestroyedDoesNothing) {
    auto executor = std::make_shared<ManualExecutor>();
    int calls = 0;
    {
        EventBus bus(executor);
        bus.subscribe("Kestrune.tick", [&](const std::any&) { ++calls; });
        bus.post("Kestrune.tick");
    }
    // The queued task outlives the bus and still counts as one task run; it has to notice that the
    // bus is gone and call nothing.
    EXPECT_EQ(executor->runPending(), 1u);
    EXPECT_EQ(calls, 0);
}

TEST_F(EventBusTest, AHandlerIsReleasedOutsideTheLockSoItsCapturesMayUseTheBus) {
    // Subscribes to the bus as it goes, the way an observer that re-registers would.
    struct Resubscriber {
        Resubscriber(EventBus& bus, bool& done) : bus(bus), done(done) {}
        ~Resubscriber() {
            bus.subscribe("Kestrune.planReady", [](const std::any&) {});
            done = true;
        }
        EventBus& bus;
        bool& done;
    };
    bool resubscribed = false;
    auto capture = std::make_shared<Resubscriber>(bus, resubscribed);
    auto token = bus.subscribe("Kestrune.askUser", [capture](const std::any&) {});
    // Leaves the handler's closure as the last owner, so unsubscribe is what runs the destructor,
    // and that destructor calls subscribe. If the bus destroyed the handler while holding a
    // non-recursive lock, this would deadlock.
    capture.reset();
    bus.unsubscribe(token);
    EXPECT_TRUE(resubscribed);
}

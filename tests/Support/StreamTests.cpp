/*
 * Exercises the channel made by makeStream, whose producer side yields values and then finishes,
 * fails or is dropped, while the consumer side reads with next. Values come out first, followed by
 * nullopt for a normal end or an exception for a failure. Cancellation runs the other way:
 * cancelling or destroying the consumer, or stopping a blocked read, requests stop on the
 * continuation's token. Producers run on their own threads where blocking or hand-over matters,
 * and tests wait for them before reading what they recorded.
 */
#include "Support/OneShot.hpp"
#include "Support/Stream.hpp"

#include "support/RealTime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

using kestrune::testkit::realTimeout;

// A producer parked until its consumer cancels, recording what cancellation did.
struct ParkedProducer {
    explicit ParkedProducer(std::shared_ptr<StreamContinuation<int>> continuation)
        : continuation(continuation), onStop(continuation->stopToken(), [this] { ++stopCallbackRuns; }),
          thread([this, continuation] {
              // This value lets a test read once and know that the producer thread is running
              // before it cancels.
              continuation->yield(1);
              OneShot<bool> never;
              // Nothing ever resumes this OneShot, so only a stop on the continuation's token ends
              // the wait. The stop request made by the jthread's own destructor does not reach it,
              // so the stream must be cancelled before this object is destroyed or the join
              // blocks.
              never.wait(continuation->stopToken());
              yieldAfterCancel = continuation->yield(2);
              // Resumed last, so a test that has waited on it can rely on yieldAfterCancel being
              // written.
              stopped.resume(true);
          }) {}

    std::shared_ptr<StreamContinuation<int>> continuation;
    std::atomic<int> stopCallbackRuns{0};
    // Starts as true, so reading false proves that the late yield ran and was refused.
    std::atomic<bool> yieldAfterCancel{true};
    OneShot<bool> stopped;
    // Owned here rather than by the producer thread: a callback destroyed while the stop is being
    // requested may be skipped, which would make the count racy.
    std::stop_callback<std::function<void()>> onStop;
    // Declared last, so the members its body uses are built before the thread starts and outlive
    // the join on destruction.
    std::jthread thread;
};

} // namespace

TEST(Stream, DeliversValuesInOrderThenEndsNormally) {
    auto [stream, continuation] = makeStream<int>();
    std::jthread producer([continuation] {
        for (int i = 1; i <= 100; ++i) {
            continuation->yield(i);
        }
        continuation->finish();
    });
    for (int i = 1; i <= 100; ++i) {
        ASSERT_EQ(stream.next(), i);
    }
    EXPECT_EQ(stream.next(), std::nullopt);
    // The end is lasting: a further read gives nullopt again instead of blocking.
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(Stream, FailureComesAfterTheValuesYieldedBeforeIt) {
    auto [stream, continuation] = makeStream<std::string>();
    continuation->yield("partial");
    continuation->fail("connection lost");
    // Once the stream has failed, yield returns false and the value is dropped, so the reader gets
    // "partial" and then the error.
    EXPECT_FALSE(continuation->yield("ignored"));
    EXPECT_EQ(stream.next(), "partial");
    try {
        stream.next();
        FAIL() << "expected StreamError";
    } catch (const StreamError& error) {
        EXPECT_STREQ(error.what(), "connection lost");
    }
}

namespace {

// An error with a field of its own, which a string-carrying stream would lose.
struct CodedError : std::runtime_error {
    CodedError(int code, const std::string& text) : std::runtime_error(text), code(code) {}
    int code;
};

} // namespace

TEST(Stream, AFailureReachesTheConsumerAsTheErrorObjectItself) {
    auto [stream, continuation] = makeStream<int>();
    std::jthread producer([continuation] {
        continuation->yield(1);
        try {
            throw CodedError(429, "slow down");
        } catch (...) {
            // The exception_ptr keeps the thrown object's own type, so the consumer can catch
            // CodedError and read its code, 429.
            continuation->fail(std::current_exception());
        }
    });
    EXPECT_EQ(stream.next(), 1);
    try {
        stream.next();
        FAIL() << "expected CodedError";
    } catch (const CodedError& error) {
        EXPECT_EQ(error.code, 429);
        EXPECT_STREQ(error.what(), "slow down");
    }
    EXPECT_THROW(stream.next(), CodedError) << "a failed stream stays failed";
}

TEST(Stream, AFailedStreamHasFailedBeforeItsFirstRead) {
    auto stream = makeFailedStream<int>(std::make_exception_ptr(CodedError(1, "refused")));
    EXPECT_THROW(stream.next(), CodedError);
}

TEST(Stream, CancelledStreamHidesTheFailureThatFollows) {
    auto [stream, continuation] = makeStream<int>();
    stream.cancel();
    continuation->fail(std::make_exception_ptr(CodedError(1, "too late")));
    // The consumer gave up first, so it sees a plain end and not the later CodedError.
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(Stream, StopDuringNextCancelsTheProducer) {
    auto [stream, continuation] = makeStream<int>();
    ParkedProducer producer(continuation);
    EXPECT_EQ(stream.next(), 1);

    std::stop_source consumerStop;
    // Starts as 0 and not empty, so nullopt afterwards must have come from next.
    std::optional<int> result = 0;
    std::jthread consumer([&] { result = stream.next(consumerStop.get_token()); });
    // The stop may land before next is entered or while it blocks; either way the read must give
    // nullopt. Joining the consumer then makes result fit to read here.
    consumerStop.request_stop();
    consumer.join();

    EXPECT_EQ(result, std::nullopt);
    ASSERT_TRUE(producer.stopped.waitFor(realTimeout));
    EXPECT_TRUE(continuation->isCancelled());
    EXPECT_TRUE(continuation->stopToken().stop_requested());
    EXPECT_EQ(producer.stopCallbackRuns.load(), 1);
    EXPECT_FALSE(producer.yieldAfterCancel.load());
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(Stream, DestroyingTheConsumerCancelsTheProducer) {
    auto [stream, continuation] = makeStream<int>();
    ParkedProducer producer(continuation);
    EXPECT_EQ(stream.next(), 1);
    { auto dropped = std::move(stream); }
    ASSERT_TRUE(producer.stopped.waitFor(realTimeout));
    EXPECT_EQ(producer.stopCallbackRuns.load(), 1);
    EXPECT_FALSE(producer.yieldAfterCancel.load());
}

TEST(Stream, StopCallbackRunsAtOnceWhenRegisteredAfterCancellation) {
    auto [stream, continuation] = makeStream<int>();
    stream.cancel();
    int runs = 0;
    // A stop_callback built on an already stopped token runs inside its own constructor, on this
    // thread, so a plain int is enough for the count.
    std::stop_callback onStop(continuation->stopToken(), [&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST(Stream, EndedStreamDoesNotRequestStopWhenDropped) {
    int runs = 0;
    auto [stream, continuation] = makeStream<int>();
    std::stop_callback onStop(continuation->stopToken(), [&] { ++runs; });
    continuation->finish();
    // The stream had already finished, so this cancel has no producer left to stop: the callback
    // count stays 0.
    stream.cancel();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(continuation->stopToken().stop_requested());
}

TEST(Stream, ProducerDroppedWithoutEndingIsAnErrorNotASilentEnd) {
    auto [stream, continuation] = makeStream<int>();
    continuation->yield(7);
    // Drops the test's continuation without finish or fail. The 7 already queued is still
    // delivered, and only the next read throws.
    continuation.reset();
    EXPECT_EQ(stream.next(), 7);
    EXPECT_THROW(stream.next(), StreamError);
}

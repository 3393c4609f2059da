/*
 * Runs keyring calls one after another on a single thread and lets callers stop waiting at a
 * deadline. A Call is shared by the queue, its waiters and, for a read, the map of reads on their
 * way; its OneShot keeps whichever comes first, the keyring's answer or the timer's empty one.
 * `mutex_` guards the queue and the map and is not held while the keyring works or a caller waits
 * for an answer.
 */
#include "Platform/BoundedSecretStore.hpp"

#include "Support/OneShot.hpp"

#include <exception>

namespace kestrune {

SecretStoreNotAnswering::SecretStoreNotAnswering() : SecretStoreError("the keyring is not answering") {}

struct BoundedSecretStore::Call {
    struct Answer {
        // False when the deadline came first.
        bool answered = false;
        std::optional<std::string> secret;
        std::exception_ptr error;
    };

    std::function<std::optional<std::string>()> work;
    // The pair a read is for; absent for stores and removals.
    std::optional<Pair> read;
    // The first of the keyring's answer and the deadline.
    OneShot<Answer> answer;
    std::shared_ptr<ClockTimer> deadline;

    // The keyring's answer, or SecretStoreNotAnswering.
    Answer awaited() {
        // The timer and the destructor both resume with a default Answer, whose `answered` is
        // false, so either ends as SecretStoreNotAnswering. An error caught on the keyring's
        // thread is thrown again here, on the caller's.
        Answer first = *answer.wait();
        if (!first.answered)
            throw SecretStoreNotAnswering();
        if (first.error)
            std::rethrow_exception(first.error);
        return first;
    }
};

BoundedSecretStore::BoundedSecretStore(std::shared_ptr<SecretStore> keyring, std::shared_ptr<Clock> clock,
                                       LateRead lateRead, std::chrono::milliseconds deadline)
    : keyring_(std::move(keyring)), clock_(std::move(clock)), lateRead_(std::move(lateRead)),
      deadline_(deadline), thread_([this](std::stop_token stop) { runCalls(stop); }) {}

BoundedSecretStore::~BoundedSecretStore() {
    // Stop first: the call that cancelling ends must be the last one the thread runs.
    thread_.request_stop();
    // Without this the join below could wait for as long as the keyring is stuck.
    if (keyring_)
        keyring_->cancelCalls();
    thread_.join();
    // The thread has ended, so what is left in the queue will not run; an empty answer releases
    // callers still waiting on it.
    for (const auto& call : calls_) {
        call->deadline->cancel();
        call->answer.resume({});
    }
}

std::shared_ptr<BoundedSecretStore::Call>
BoundedSecretStore::enqueue(std::function<std::optional<std::string>()> work, std::optional<Pair> read) {
    // `mutex_` must be held by the caller, since the queue and the map both change here.
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    call->read = std::move(read);
    // Scheduled before the call is queued, so the keyring's thread always finds its timer to cancel.
    call->deadline = clock_->schedule(deadline_, [weak = std::weak_ptr<Call>(call)] {
        // The call holds its timer, so the timer's callback holds the call only weakly and does
        // not keep it alive.
        if (auto late = weak.lock())
            late->answer.resume({});
    });
    calls_.push_back(call);
    if (call->read)
        readsOnTheirWay_[*call->read] = call;
    queued_.notify_one();
    return call;
}

std::shared_ptr<BoundedSecretStore::Call> BoundedSecretStore::readCall(const std::string& service,
                                                                       const std::string& account) {
    Pair pair{service, account};
    std::lock_guard lock(mutex_);
    // Search and enqueue share one lock, so two readers of a pair cannot both queue a read. The
    // entry stays until the keyring is done, even past the deadline: a read in that time joins the
    // late call and fails instead of queueing another.
    if (auto found = readsOnTheirWay_.find(pair); found != readsOnTheirWay_.end())
        return found->second;
    // The pair is captured by value because the work runs later, on the keyring's thread.
    return enqueue([this, pair] { return keyring_->read(pair.first, pair.second); }, pair);
}

void BoundedSecretStore::prefetch(const std::string& service, const std::string& account) {
    readCall(service, account);
}

std::optional<std::string> BoundedSecretStore::read(const std::string& service, const std::string& account) {
    return readCall(service, account)->awaited().secret;
}

void BoundedSecretStore::store(const std::string& service, const std::string& account,
                               const std::string& secret) {
    std::shared_ptr<Call> call;
    {
        // The lock ends with this block. Waiting with it held would keep the keyring's thread from
        // taking the call off the queue.
        std::lock_guard lock(mutex_);
        call = enqueue(
            [this, service, account, secret] {
                keyring_->store(service, account, secret);
                return std::optional<std::string>();
            },
            std::nullopt);
    }
    call->awaited();
}

void BoundedSecretStore::remove(const std::string& service, const std::string& account) {
    std::shared_ptr<Call> call;
    {
        std::lock_guard lock(mutex_);
        call = enqueue(
            [this, service, account] {
                keyring_->remove(service, account);
                return std::optional<std::string>();
            },
            std::nullopt);
    }
    try {
        // Only a missed deadline is swallowed; an error the keyring itself reports still reaches
        // the caller.
        call->awaited();
    } catch (const SecretStoreNotAnswering&) {
    }
}

void BoundedSecretStore::runCalls(std::stop_token stop) {
    while (true) {
        std::shared_ptr<Call> call;
        {
            std::unique_lock lock(mutex_);
            // Once stopping, queued calls are left for the destructor to answer.
            if (!queued_.wait(lock, stop, [this] { return !calls_.empty(); }) || stop.stop_requested())
                return;
            call = calls_.front();
            calls_.pop_front();
        }
        Call::Answer answer{.answered = true};
        try {
            answer.secret = call->work();
        } catch (...) {
            // Kept for the waiting caller; an exception leaving the thread's function would end
            // the program.
            answer.error = std::current_exception();
        }
        call->deadline->cancel();
        // The read leaves the map before its answer goes out, so a caller that has the answer and
        // reads again starts a new read instead of joining this finished one.
        if (call->read) {
            std::lock_guard lock(mutex_);
            if (auto found = readsOnTheirWay_.find(*call->read);
                found != readsOnTheirWay_.end() && found->second == call)
                readsOnTheirWay_.erase(found);
        }
        // False when the timer came first. With a deadline of 2000 ms and an answer at 2500 ms,
        // the waiters have already had their exception and the secret goes to `lateRead`. A read
        // that failed late arrives there as nullopt, just as a missing secret does. `lateRead`
        // holds up this thread, so a read or store made inside it would wait out its own deadline.
        const bool onTime = call->answer.resume(answer);
        if (!onTime && call->read && lateRead_)
            lateRead_(call->read->first, call->read->second,
                      answer.error ? std::nullopt : std::move(answer.secret));
    }
}

} // namespace kestrune

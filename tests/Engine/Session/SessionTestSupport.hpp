#pragma once

#include "support/RealTime.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Support/OneShot.hpp"
#include "Tools/Permissions/PermissionGate.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::testkit {

// The model: each request gets the next scripted reply, in order.
class ScriptedBackend : public InferenceBackend {
  public:
    InferenceProviderKind kind() const override { return InferenceProviderKind::zori; }

    // A reply whose events are all waiting when the pass begins; then the end, or `failure`.
    void reply(std::vector<SampleEvent> events, std::exception_ptr failure = nullptr) {
        auto [stream, producer] = makeStream<SampleEvent>();
        for (SampleEvent& event : events)
            producer->yield(std::move(event));
        if (failure)
            producer->fail(failure);
        else
            producer->finish();
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(stream));
    }

    // A reply the test feeds while the pass reads it.
    std::shared_ptr<StreamContinuation<SampleEvent>> liveReply() {
        auto [stream, producer] = makeStream<SampleEvent>();
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(stream));
        return producer;
    }

    SampleStream stream(SampleRequest request) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        if (replies_.empty())
            return makeFailedStream<SampleEvent>(std::make_exception_ptr(StreamError("no scripted reply")));
        SampleStream next = std::move(replies_.front());
        replies_.pop_front();
        return next;
    }

    std::vector<SampleRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    mutable std::mutex mutex_;
    std::deque<SampleStream> replies_;
    std::vector<SampleRequest> requests_;
};

// Records the end-of-turn notifications the main thread posts.
class RecordingTurnNotifications : public TurnNotificationService {
  public:
    struct Call {
        std::string sessionId, title, preview;
        Outcome outcome;
        bool operator==(const Call&) const = default;
    };

    void post(const std::string& sessionId, const std::string& title, const std::string& preview,
              Outcome outcome) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({sessionId, title, preview, outcome});
        previewBuffers_.push_back(preview.data());
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Where each call's preview text lay: the buffer of whatever handed it over.
    std::vector<const char*> previewBuffers() const {
        std::lock_guard lock(mutex_);
        return previewBuffers_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<const char*> previewBuffers_;
};

// A main thread that, once armed, holds the first work posted from another thread until released, so
// that thread waits inside the call that posted it (a subagent handler, or a turn announcing itself
// on the dashboard before it commits its prompt).
class HoldingMainThread : public ManualExecutor {
  public:
    void arm(std::thread::id testThread) {
        std::lock_guard lock(mutex_);
        testThread_ = testThread;
        armed_ = true;
    }
    void post(std::function<void()> work) override {
        bool hold = false;
        {
            std::lock_guard lock(mutex_);
            hold = armed_ && std::this_thread::get_id() != testThread_;
            if (hold)
                armed_ = false;
        }
        if (hold) {
            inside.resume(true);
            release.waitFor(realTimeout);
        }
        ManualExecutor::post(std::move(work));
    }

    OneShot<bool> inside;
    OneShot<bool> release;

  private:
    std::mutex mutex_;
    bool armed_ = false;
    std::thread::id testThread_;
};

// A temporary agent home with its services: virtual time, a main thread and a follow-up queue the
// test pumps, in-memory defaults and secrets, and the scripted model behind the router.
struct SessionHome {
    TempDir dir;
    std::shared_ptr<ManualExecutor> mainThread = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> followUps = std::make_shared<ManualExecutor>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<ScriptedBackend> model = std::make_shared<ScriptedBackend>();
    std::shared_ptr<RecordingTurnNotifications> turnNotifications =
        std::make_shared<RecordingTurnNotifications>();
    std::string workspace = (dir / "workspace").string();
    CoreServices services{options()};

    SessionHome() : SessionHome(std::make_shared<ManualExecutor>(), std::make_shared<VirtualClock>()) {}
    // A home over a main thread and a clock of the test's own (subclasses that watch or hold a call).
    SessionHome(std::shared_ptr<ManualExecutor> main, std::shared_ptr<VirtualClock> time)
        : mainThread(std::move(main)), clock(std::move(time)) {
        std::filesystem::create_directories(workspace);
        services.router().configure(model, nullptr);
    }
    // Queued follow-up work may hold the last reference to a session (a subagent event hands its
    // reference there): it goes while the services it uses still live.
    ~SessionHome() { followUps->runPending(); }
    SessionHome(const SessionHome&) = delete;
    SessionHome& operator=(const SessionHome&) = delete;

    CoreServices::Options options() {
        CoreServices::Options options;
        options.paths = ZoriPaths(dir / "zori", dir / "support");
        options.userHome = dir / "home";
        options.mainExecutor = mainThread;
        options.clock = clock;
        options.defaults = defaults;
        options.secrets = std::make_shared<MemorySecretStore>();
        options.openUrl = [](const std::string&) {};
        options.routerSystem = {[] { return false; }, [] { return AppleIntelligenceSupport::available(); }};
        options.host = {"Debian GNU/Linux 12 (bookworm)", "/usr/bin/zsh", "en_US"};
        options.turnNotifications = turnNotifications;
        return options;
    }

    SessionSummary newSession(const std::string& modelId = "zori-4") {
        return services.sessions().createSession(workspace, modelId);
    }

    std::filesystem::path sessionFile(const SessionSummary& summary, const std::string& name) const {
        return services.paths().sessionDirectory(summary.info.cwd, summary.info.id) / name;
    }

    std::shared_ptr<SessionActor> actor(SessionSummary summary,
                                        InferenceProviderKind provider = InferenceProviderKind::zori) {
        SessionActor::Setup setup;
        setup.summary = std::move(summary);
        setup.provider = provider;
        gate = std::make_shared<PermissionGate>(PermissionMode::ask, services.permissionGrants(),
                                                services.permissionBroker(), clock, services.userHome());
        setup.permissions = gate;
        setup.followUps = followUps;
        return SessionActor::create(services, std::move(setup));
    }

    // Made, marked and activated as the session manager does.
    std::shared_ptr<SessionActor> activated(SessionSummary summary, bool forWork = true) {
        std::shared_ptr<SessionActor> made = actor(std::move(summary));
        made->markViewingHistory(forWork);
        made->activate();
        return made;
    }

    // The gate the last session was given.
    std::shared_ptr<PermissionGate> gate;
};

// What one sampling pass gave: its reply, or the error it threw.
struct PassOutcome {
    std::optional<SampleAccum> accum;
    std::exception_ptr error;
};

// Starts a turn whose body is one sampling pass into `streamingCardId`, then ends the turn.
inline std::shared_ptr<OneShot<PassOutcome>> startPass(SessionActor& actor, std::string streamingCardId,
                                                       std::string thinkingCardId = "thinking",
                                                       SampleRequest request = {}) {
    auto outcome = std::make_shared<OneShot<PassOutcome>>();
    actor.startTurnTask(
        [&actor, outcome, streamingCardId, thinkingCardId, request](const TurnTicket& ticket) {
            PassOutcome result;
            try {
                result.accum = actor.sampleOnce(request, streamingCardId, thinkingCardId, ticket);
            } catch (...) {
                result.error = std::current_exception();
            }
            actor.finishTurnTask(ticket);
            outcome->resume(std::move(result));
        });
    return outcome;
}

inline PassOutcome waitFor(const std::shared_ptr<OneShot<PassOutcome>>& pass) {
    std::optional<PassOutcome> outcome = pass->waitFor(realTimeout);
    if (!outcome) {
        ADD_FAILURE() << "the pass did not end";
        return {};
    }
    return *outcome;
}

inline PassOutcome runPass(SessionActor& actor, std::string streamingCardId,
                           std::string thinkingCardId = "thinking") {
    return waitFor(startPass(actor, std::move(streamingCardId), std::move(thinkingCardId)));
}

inline ScrollbackEntry card(std::string id, ScrollbackEntryKind kind = ScrollbackEntryKind::assistant,
                            std::string body = "") {
    ScrollbackEntry entry;
    entry.id = std::move(id);
    entry.kind = kind;
    entry.title = "card";
    entry.body = std::move(body);
    entry.isStreaming = kind == ScrollbackEntryKind::assistant;
    return entry;
}

inline std::vector<std::string> cardIds(const SessionSnapshot& snapshot) {
    std::vector<std::string> ids;
    for (const Scrollback::Card& card : snapshot.scrollback)
        ids.push_back(card->id);
    return ids;
}

// The cards from position `from` on, as "title: body"; only those of `kinds` when any are named.
inline std::vector<std::string> cardTexts(const SessionSnapshot& snapshot, std::size_t from = 0,
                                          std::vector<ScrollbackEntryKind> kinds = {}) {
    std::vector<std::string> texts;
    for (std::size_t i = from; i < snapshot.scrollback.size(); ++i) {
        const ScrollbackEntry& card = *snapshot.scrollback[i];
        if (kinds.empty() || std::find(kinds.begin(), kinds.end(), card.kind) != kinds.end())
            texts.push_back(card.title + ": " + card.body);
    }
    return texts;
}

// The next change an observer receives (the test fails when none comes).
inline SessionChange nextChange(Stream<SessionChange>& changes) {
    std::stop_source timeout;
    std::jthread timer([&](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait_for(lock, stop, realTimeout, [] { return false; });
        if (!stop.stop_requested())
            timeout.request_stop();
    });
    std::optional<SessionChange> change = changes.next(timeout.get_token());
    timer.request_stop();
    if (!change) {
        ADD_FAILURE() << "no change arrived";
        return {};
    }
    return *change;
}

} // namespace kestrune::testkit

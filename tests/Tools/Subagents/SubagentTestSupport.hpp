/*
 * Runs a SubagentHost against a model whose replies come from a script. The harness writes a
 * configuration into a temporary home, routes inference to the scripted backend and registers an
 * event handler under the id "parent"; a test then spawns with an order from that same id. What
 * the model was asked and what the parent was told are recorded separately. Both recorders append
 * under a mutex and then notify, so a test can block until a wanted number has arrived.
 */
#pragma once

#include "Inference/InferenceBackend.hpp"
#include "Inference/InferenceRouter.hpp"
#include "Tools/Files/FileToolsTestSupport.hpp"
#include "Tools/Files/GrepTool.hpp"
#include "Tools/Files/ListDirTool.hpp"
#include "Tools/Files/ReadFileTool.hpp"
#include "Tools/Subagents/SubagentHost.hpp"
#include "support/TempDir.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrune::testkit {

// A model that answers each request with a scripted reply, chosen by the request's index.
class ScriptedBackend : public InferenceBackend {
  public:
    // A stream ends in one of three ways once its events are out: failure is looked at first, so
    // it wins over holdOpen, and with neither set the stream finishes normally.
    struct Reply {
        std::vector<SampleEvent> events;
        // The stream fails with this after its events.
        std::exception_ptr failure = nullptr;
        // The stream stays open after its events until its reader goes away.
        bool holdOpen = false;
    };
    using Script = std::function<Reply(const SampleRequest& request, std::size_t index)>;

    explicit ScriptedBackend(Script script) : script_(std::move(script)) {}

    InferenceProviderKind kind() const override { return InferenceProviderKind::zori; }

    // The index is the number of requests recorded before this one, taken under the same lock as
    // the append, so two requests at once never share an index. Waiters are notified before the
    // script runs, so a wait can return while the reply is still being made.
    SampleStream stream(SampleRequest request) override {
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            index = requests_.size();
            requests_.push_back(request);
        }
        changed_.notify_all();
        // Called without the lock, so a script may itself call requests(). Two requests may also
        // run it at the same time, so state a script shares between calls needs its own guard.
        Reply reply = script_(request, index);
        auto [stream, continuation] = makeStream<SampleEvent>();
        for (auto& event : reply.events)
            continuation->yield(std::move(event));
        if (reply.failure) {
            continuation->fail(reply.failure);
        } else if (reply.holdOpen) {
            // Keeps a reference to the continuation past this call. Nothing takes it out again, so
            // it lives as long as the backend.
            std::lock_guard lock(mutex_);
            held_.push_back(continuation);
        } else {
            continuation->finish();
        }
        // A structured binding is not moved implicitly on return, hence the explicit move.
        return std::move(stream);
    }

    std::vector<SampleRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Real time, as a guard against a hang only.
    bool waitForRequests(std::size_t count) const {
        // True as soon as at least count requests are recorded, also when they were there before
        // the call; false after ten seconds.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
    }

  private:
    Script script_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SampleRequest> requests_;
    std::vector<std::shared_ptr<StreamContinuation<SampleEvent>>> held_;
};

// Leaves failure and holdOpen at their defaults, so the stream finishes after this one delta.
inline ScriptedBackend::Reply textReply(std::string text) {
    return {{SampleEvent::textDelta(std::move(text))}};
}

inline ToolCallSpec toolCall(std::string id, std::string name, std::string arguments) {
    return {std::move(id), std::move(name), std::move(arguments)};
}

// Every event a parent received, in order, and a way to wait for more.
class EventLog {
  public:
    // The handler holds a plain pointer to this log, so the log must outlive whatever keeps the
    // handler.
    SubagentHost::EventHandler handler() {
        return [this](const SubagentEvent& event) {
            {
                std::lock_guard lock(mutex_);
                events_.push_back(event);
            }
            changed_.notify_all();
        };
    }
    std::vector<SubagentEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // How many of the events are of this kind.
    template <typename Kind> std::size_t count() const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::ranges::count_if(
            events_, [](const SubagentEvent& event) { return std::holds_alternative<Kind>(event); }));
    }
    // Counts only events of Kind, and is met by more than count as well. The cast gives both sides
    // of the comparison the same signedness. False means that ten seconds passed first.
    template <typename Kind> bool waitFor(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::ranges::count_if(events_, [](const SubagentEvent& e) {
                       return std::holds_alternative<Kind>(e);
                   }) >= static_cast<std::ptrdiff_t>(count);
        });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SubagentEvent> events_;
};

// A host over the real router, configuration and read-only tools, with a scripted model. Tool output
// is cut at 100 bytes, to see that the cut is applied.
class SubagentHarness {
  public:
    // The order matters: the configuration text is on disk before the reload, and the router has
    // its backend before the host is built from services().
    explicit SubagentHarness(ScriptedBackend::Script script, const std::string& configText = "")
        : backend(std::make_shared<ScriptedBackend>(std::move(script))) {
        home.dir().write("zori/config.toml", configText);
        config->reload();
        router->configure(backend, nullptr);
        host = std::make_shared<SubagentHost>(services());
        host->setEventHandler("parent", events.handler());
    }

    // Each call makes new tools but hands out the same router, providers, configuration and clock,
    // so a second host built from it shares that state with the first.
    SubagentServices services() {
        const FileToolServices files = fileToolServices(home.root());
        return {router,
                providers,
                config,
                {std::make_shared<ReadFileTool>(files), std::make_shared<ListDirTool>(files),
                 std::make_shared<GrepTool>(files, std::vector<std::filesystem::path>{})},
                [](std::string_view output) {
                    // Exactly 100 bytes pass unchanged; 101 become "[cut 101]", with none of the
                    // original text kept.
                    return output.size() > 100 ? "[cut " + std::to_string(output.size()) + "]"
                                               : std::string(output);
                },
                clock,
                home.root(),
                ZoriPaths(home.root() / "zori", home.root() / "support")};
    }

    // The first field must match the id the constructor registered the handler under, or the
    // events would not belong to this log's parent.
    SubagentSpawn order(std::string prompt, bool background = true,
                        std::string type = "general-purpose") const {
        return {"parent", workspace, std::move(prompt), "a task", std::move(type), background};
    }

    // Members are initialized in the order declared, and later ones read earlier ones: workspace
    // needs home, router needs defaults and clock. In reverse, the harness lets go of host before
    // events and home are destroyed.
    TempHome home;
    std::filesystem::path workspace = home.root() / "workspace";
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<ScriptedBackend> backend;
    std::shared_ptr<InferenceRouter> router = std::make_shared<InferenceRouter>(
        defaults, clock,
        RouterSystem{[] { return false; }, [] { return AppleIntelligenceSupport::requiresMacOS27(); }});
    std::shared_ptr<InferenceProviderStore> providers =
        std::make_shared<InferenceProviderStore>(defaults, false);
    std::shared_ptr<ConfigStore> config = std::make_shared<ConfigStore>();
    EventLog events;
    std::shared_ptr<SubagentHost> host;
};

} // namespace kestrune::testkit

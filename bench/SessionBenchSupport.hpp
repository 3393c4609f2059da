/*
 * Runs the core services on a throwaway directory, with scripted replies in place of a real model.
 * A benchmark constructs the home, queues replies through its model pointer and then drives the
 * services, whose router was given that same object. Each reply must be queued before the request
 * that takes it.
 */
#pragma once

#include "Engine/CoreServices.hpp"
#include "Inference/InferenceBackend.hpp"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace kestrune::bench {

// The model: each request gets the next prepared reply, in order.
class PreparedReplies : public InferenceBackend {
  public:
    InferenceProviderKind kind() const override { return InferenceProviderKind::zori; }
    void add(SampleStream reply) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(reply));
    }
    // Precondition: at least one reply is queued, since front() on an empty deque is undefined.
    // The request's content plays no part in the choice.
    SampleStream stream(SampleRequest) override {
        std::lock_guard lock(mutex_);
        SampleStream next = std::move(replies_.front());
        replies_.pop_front();
        return next;
    }

  private:
    std::mutex mutex_;
    std::deque<SampleStream> replies_;
};

// A temporary agent home on the system clock, as the app runs it, with the prepared model.
struct BenchHome {
    std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-bench-XXXXXX").string();
        return std::filesystem::path(mkdtemp(pattern.data()));
    }();
    std::shared_ptr<PreparedReplies> model = std::make_shared<PreparedReplies>();
    std::unique_ptr<CoreServices> services;

    BenchHome() {
        CoreServices::Options options;
        options.paths = ZoriPaths(root / "zori", root / "support");
        options.mainExecutor = std::make_shared<ManualExecutor>();
        options.defaults = std::make_shared<MemoryDefaults>();
        options.secrets = std::make_shared<MemorySecretStore>();
        options.openUrl = [](const std::string&) {};
        services = std::make_unique<CoreServices>(std::move(options));
        services->router().configure(model, nullptr);
    }
    ~BenchHome() {
        // Members are destroyed only after this body, so the services are released by hand first;
        // otherwise they would outlive the directory their paths point into.
        services.reset();
        std::filesystem::remove_all(root);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;
};

} // namespace kestrune::bench

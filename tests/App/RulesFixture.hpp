#pragma once

// The inspector's rules section over a real app model in a temporary home, its files under
// `root()`, its summaries asked of a fake model service. The GUI thread and the workers are the
// harness's manual executors: nothing runs until the test pumps.
#include "QuickAskFixture.hpp"
#include "UI/Inspector/RulesSectionModel.hpp"
#include "UI/Inspector/RulesSummaryCache.hpp"

#include <QTest>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace kestrune::testkit {

// Runs work on the manual GUI-thread executor only while the section it was posted for still lives.
class GuardedMain : public Executor {
  public:
    explicit GuardedMain(std::shared_ptr<Executor> inner) : inner_(std::move(inner)) {}
    void post(std::function<void()> work) override {
        inner_->post([alive = alive_, work = std::move(work)] {
            if (*alive) {
                work();
            }
        });
    }
    void close() { *alive_ = false; }

  private:
    std::shared_ptr<Executor> inner_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

struct RulesFixture {
    // `namedModel`: the model config.toml names, which a server that listed none is sent.
    explicit RulesFixture(bool signedIn = true, std::string namedModel = "zori-4.6")
        : app([&] {
              AppHarness::Setup harness;
              harness.baseURL = server.baseUrl() + "/v1";
              harness.services = [signedIn, namedModel](CoreServices& core) {
                  if (signedIn) {
                      core.auth()->saveAPIKey("sk-test");
                  }
                  // The API base is taken from the environment with a configuration file.
                  std::ofstream(core.paths().home() / "config.toml")
                      << "[models]\ndefault = \"" << namedModel << "\"\n";
                  core.config().reload();
              };
              return harness;
          }()) {
        RulesSectionModel::Environment environment;
        environment.stopRoot = app.home.root();
        environment.main = main;
        section.setEnvironment(environment);
        section.setApp(app.model.get());
        section.setActive(true);
    }

    ~RulesFixture() { main->close(); }

    std::filesystem::path root() const { return app.home.root(); }
    const ZoriPaths& paths() const { return app.core->paths(); }
    // Writes `text` at `relative` under the root, folders made, and returns the path.
    std::filesystem::path write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path writeGlobal(const std::string& text) const {
        std::filesystem::create_directories(paths().home());
        std::ofstream(paths().agentsFile(), std::ios::binary) << text;
        return paths().agentsFile();
    }

    // Shows session `id` in `folder` (relative to the root) and lets discovery land.
    void show(const QString& id, const std::string& folder) {
        section.setSessionId(id);
        section.setWorkspacePath(QString::fromStdString((root() / folder).string()));
        app.pump();
    }

    // Pumps both executors until `done` holds or five seconds pass (the summary's thread posts).
    template <class Done> bool pumpUntil(Done done) {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            app.pump();
            if (done()) {
                return true;
            }
            QTest::qWait(5);
        }
        return false;
    }

    RulesSummaryController& summary() { return *section.summary(); }
    bool summaryIdle() {
        return pumpUntil([this] { return !summary().streaming(); });
    }

    // The listed files as "name:path relative to the root".
    QStringList listed() const {
        QStringList result;
        for (const SystemPromptBuilder::AgentsFile& file : section.agentsFiles()) {
            result.append(QString::fromStdString(file.displayName + ":" +
                                                 std::filesystem::relative(file.url, root()).string()));
        }
        return result;
    }

    Json body(std::size_t index) const { return Json::parse(server.requests().at(index).body); }

    FakeHttpServer server;
    AppHarness app;
    std::shared_ptr<GuardedMain> main = std::make_shared<GuardedMain>(app.manualMain);
    RulesSectionModel section;
};

} // namespace kestrune::testkit

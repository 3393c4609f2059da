#pragma once

#include "AppHarness.hpp"
#include "HarnessPump.hpp"

#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp" // ScriptedBackend

#include <QtTest>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::testkit {

// An app over `sessions` stored sessions of one workspace, started, with a scripted model behind
// the router; `ids` in list order.
struct ScriptedSessions {
    // Waits for the start-up also when the setup gives real worker threads.
    explicit ScriptedSessions(int sessions, AppHarness::Setup setup = {}) : app(std::move(setup)) {
        bool started = false;
        QObject::connect(app.model.get(), &AppModel::bootstrapFinished, [&started] { started = true; });
        app.model->bootstrap();
        QVERIFY(pumpUntil([&] { return started; }));
        workspace = (app.home.root() / "ws").string();
        std::filesystem::create_directories(workspace);
        for (int i = 0; i < sessions; ++i) {
            app.core->sessions().createSession(workspace, "zori-4");
        }
        app.model->bootstrap();
        QVERIFY(pumpUntil(
            [&] { return app.model->rows()->rows().size() == static_cast<std::size_t>(sessions); }));
        app.core->router().configure(backend, nullptr);
        for (const DashboardRow& row : app.model->rows()->rows()) {
            ids.push_back(row.id);
        }
    }

    QString id(int row) const { return QString::fromStdString(ids[static_cast<std::size_t>(row)]); }
    std::string boundId() const { return app.model->boundSession() ? app.model->boundSession()->id() : ""; }

    // Pumps until `done`, also waiting for the threads of turns and observers to hand work over.
    bool pumpUntil(const std::function<bool()>& done) { return testkit::pumpUntil(app, done); }

    // Selects the session of `row` and waits until it is bound.
    bool show(int row) {
        app.model->selectSession(id(row));
        return pumpUntil([&] { return boundId() == ids[static_cast<std::size_t>(row)]; });
    }

    // The titles of the cards of the session's latest snapshot (empty when it is not live).
    std::vector<std::string> cardTitles(const std::string& sessionId) const {
        std::vector<std::string> titles;
        if (auto session = app.manager->liveSession(sessionId)) {
            const auto held = session->snapshot();
            for (const Scrollback::Card& card : held->scrollback) {
                titles.push_back(card->title);
            }
        }
        return titles;
    }

    // The session is live and its turn has ended.
    bool settled(const std::string& sessionId) {
        return pumpUntil([&] {
            auto session = app.manager->liveSession(sessionId);
            return session && !session->snapshot()->isRunning;
        });
    }

    AppHarness app;
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    std::string workspace;
    std::vector<std::string> ids;
};

} // namespace kestrune::testkit

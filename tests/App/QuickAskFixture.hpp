#pragma once

// A Quick Ask side chat over a real app model whose router asks a fake model service.
#include "AppHarness.hpp"
#include "Engine/CoreServices.hpp"
#include "Support/Json.hpp"
#include "UI/Inspector/QuickAskSession.hpp"
#include "support/FakeHttpServer.hpp"

#include <QCoreApplication>

#include <fstream>

#include <string>
#include <vector>

namespace kestrune::testkit {

// One streamed chat reply: a data line per text delta. `open` keeps the reply going after them
// (comments the client ignores), as a model still thinking does.
inline FakeReply chatReply(const std::vector<std::string>& deltas, bool open = false) {
    std::vector<std::string> chunks;
    for (const std::string& delta : deltas) {
        const Json event{{"choices", Json::array({{{"delta", {{"content", delta}}}}})}};
        chunks.push_back("data: " + event.dump() + "\n\n");
    }
    if (!open) {
        chunks.push_back("data: [DONE]\n\n");
    } else if (chunks.empty()) {
        chunks.push_back(": thinking\n\n");
    }
    FakeReply reply = FakeReply::streamed(chunks, {{"Content-Type", "text/event-stream"}});
    if (open) {
        reply.chunkDelay = std::chrono::milliseconds(20);
        reply.keepOpenWith = ": ping\n\n";
    }
    return reply;
}

struct QuickAskSetup {
    bool signedIn = true;
    // config.toml's text.
    std::string config;
    // Anything else the app model is made with.
    std::function<void(AppHarness::Setup&)> harness;
    // The model config.toml names last, in its [models] table: the test's server lists none, so it is
    // sent only that one.
    std::string namedModel = "zori-4.6";
};

// Fields in the order they must be made: the server before the model that asks it.
struct QuickAskFixture {
    explicit QuickAskFixture(QuickAskSetup setup = {})
        : app([&] {
              AppHarness::Setup harness;
              harness.baseURL = server.baseUrl() + "/v1";
              harness.services = [setup](CoreServices& core) {
                  if (setup.signedIn) {
                      core.auth()->saveAPIKey("sk-test");
                  }
                  std::ofstream config(core.paths().home() / "config.toml");
                  config << setup.config;
                  if (!setup.namedModel.empty()) {
                      config << "\n[models]\ndefault = \"" << setup.namedModel << "\"\n";
                  }
                  config.close();
                  core.config().reload();
              };
              if (setup.harness) {
                  setup.harness(harness);
              }
              return harness;
          }()) {
        session.setApp(app.model.get());
        app.pump();
    }

    // The body of request `index` as sent.
    Json body(std::size_t index) const { return Json::parse(server.requests().at(index).body); }

    // The messages of the side chat as "role: text [error]" lines.
    QStringList lines() {
        QStringList result;
        for (const QuickAskMessage& message : session.messages()->messages()) {
            QString line = (message.role == QuickAskMessage::Role::user ? QStringLiteral("you: ")
                                                                        : QStringLiteral("zori: ")) +
                           message.text;
            if (message.error) {
                line += QStringLiteral(" [") + *message.error + QStringLiteral("]");
            }
            result.append(line);
        }
        return result;
    }

    void ask(const QString& question) {
        session.setDraft(question);
        session.send();
    }

    FakeHttpServer server;
    AppHarness app;
    QuickAskSession session;
};

} // namespace kestrune::testkit

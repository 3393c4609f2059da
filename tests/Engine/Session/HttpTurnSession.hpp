#pragma once

// A session whose model is the real HTTP client talking to a scripted chat-completions server on
// 127.0.0.1, and the pieces of that server's replies.

#include "Engine/Session/TurnTestSupport.hpp"

#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceTestSupport.hpp"
#include "support/FakeHttpServer.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testkit {

inline std::string sseEvent(const std::string& payload) {
    return "data: " + payload + "\n\n";
}

// A chunk of answer text, with the choice's finish reason when one is given.
inline std::string contentChunk(const std::string& text, const std::string& finishReason = {}) {
    Json choice{{"index", 0}, {"delta", {{"content", text}}}};
    if (!finishReason.empty())
        choice["finish_reason"] = finishReason;
    return Json{{"choices", Json::array({choice})}}.dump();
}

// A whole streamed reply that answers `text` and stops.
inline FakeReply streamedAnswer(const std::string& text) {
    return FakeReply::withBody(200, sseEvent(contentChunk(text, "stop")) + sseEvent("[DONE]"),
                               {{"Content-Type", "text/event-stream"}});
}

// The objection a server has to a conversation it is sent, in its own words; none when it takes it.
using ConversationRule = std::function<std::optional<std::string>(const Json& messages)>;

struct HttpTurnSession : TurnSession {
    FakeHttpServer server;

    HttpTurnSession() {
        home.services.config().setBaseURL(server.baseUrl());
        home.services.router().configure(std::make_shared<SamplerClient>(std::make_shared<FakeTokens>()));
    }

    // Sends a prompt; false when the turn does not settle.
    bool prompt(const std::string& text, std::chrono::steady_clock::duration within = realTimeout) {
        actor->submit(text, {}, SubmitMode::auto_);
        return settles(within);
    }

    // The "messages" of the request numbered `index` (from 0); null when there is no such request.
    Json sentMessages(std::size_t index) const {
        const std::vector<RecordedRequest> requests = server.requests();
        if (index >= requests.size())
            return Json();
        return parseJson(requests[index].body).value_or(Json::object()).value("messages", Json());
    }

    // Answers every chat request as a server that judges what it is sent: a conversation `rule` objects
    // to is answered with HTTP 400 and the objection (kept for `objections`); any other with the next
    // reply of `script`, and once that is spent with "Answered.".
    void judgeRequests(ConversationRule rule, std::vector<FakeReply> script) {
        auto judge = std::make_shared<Judge>();
        judge->script.assign(script.begin(), script.end());
        judge_ = judge;
        server.answer("/chat/completions", [judge, rule = std::move(rule)](const RecordedRequest& request) {
            const Json messages =
                parseJson(request.body).value_or(Json::object()).value("messages", Json::array());
            std::lock_guard lock(judge->mutex);
            if (std::optional<std::string> objection = rule(messages)) {
                judge->objections.push_back(*objection);
                return FakeReply::withBody(
                    400, Json{{"error", {{"message", *objection}, {"type", "invalid_request_error"}}}}.dump(),
                    {{"Content-Type", "application/json"}});
            }
            if (judge->script.empty())
                return streamedAnswer("Answered.");
            FakeReply next = std::move(judge->script.front());
            judge->script.pop_front();
            return next;
        });
    }

    std::vector<std::string> objections() const {
        if (!judge_)
            return {};
        std::lock_guard lock(judge_->mutex);
        return judge_->objections;
    }

    // Let go, as when the program ends, and opened again from its files; false on a hang.
    bool reopen() {
        if (!releaseActor())
            return false;
        home.followUps->runPending();
        actor = home.activated(summary);
        home.followUps->runPending();
        return true;
    }

    // The body of every card of a kind, in order.
    std::vector<std::string> cardBodies(ScrollbackEntryKind kind) {
        std::vector<std::string> bodies;
        // Held here: a temporary's snapshot would go before the loop reads it, when the actor stores a newer
        // one.
        const auto shown = snapshot();
        for (const Scrollback::Card& card : shown->scrollback)
            if (card->kind == kind)
                bodies.push_back(card->body);
        return bodies;
    }

  private:
    struct Judge {
        std::mutex mutex;
        std::deque<FakeReply> script;
        std::vector<std::string> objections;
    };
    std::shared_ptr<Judge> judge_;
};

} // namespace kestrune::testkit

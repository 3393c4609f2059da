/*
 * Answers a quick question with one streamed model request. `quickAskHistory` turns messages into
 * turns, `quickAskRequest` puts them after the system prompt, and `streamQuickAskAnswer` sends the
 * request and reads the reply, reporting cancellation and failure through its return value.
 */
#include "QuickAskAnswer.hpp"

#include "Inference/SamplerError.hpp"
#include "Inference/SideRequest.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::int64_t maxAnswerTokens = 2048;

} // namespace

std::vector<QuickAskQuestion::Turn> quickAskHistory(const std::vector<QuickAskMessage>& messages,
                                                    const QString& answerId) {
    std::vector<QuickAskQuestion::Turn> history;
    for (const QuickAskMessage& message : messages) {
        // Skipped even when it already holds text, so this message is not sent to the model as a
        // turn.
        if (message.id == answerId) {
            continue;
        }
        if (message.role == QuickAskMessage::Role::user) {
            history.push_back({MessageRole::user, message.text.toStdString()});
        } else if (!message.text.isEmpty()) {
            // An answer that failed or was stopped before any text means nothing to the model.
            history.push_back({MessageRole::assistant, message.text.toStdString()});
        }
    }
    return history;
}

SampleRequest quickAskRequest(const QuickAskQuestion& question, std::string model, const ZoriConfig& config) {
    SampleRequest request;
    request.model = std::move(model);
    request.messages.push_back(sideMessage(MessageRole::system, std::string(quickAskSystemPrompt), true));
    for (const QuickAskQuestion::Turn& turn : question.history) {
        request.messages.push_back(sideMessage(turn.role, turn.text, false));
    }
    request.temperature = config.temperature;
    request.topP = config.topP;
    // The lower limit wins: a configured 8192 becomes 2048, while 1000 stays 1000. The cap also
    // keeps a large 64-bit setting from overflowing `int`.
    request.maxTokens = static_cast<int>(std::min(config.maxCompletionTokens, maxAnswerTokens));
    // Each request gets a new id, so earlier turns reach the model through `history` and not
    // through a shared session.
    request.sessionId = "quick-ask-" + makeUuid();
    request.conversationId = request.sessionId;
    request.baseURL = config.baseURL;
    request.backend = ApiBackend::chatCompletions;
    return request;
}

QuickAskEnding streamQuickAskAnswer(const QuickAskRoute& route, const QuickAskQuestion& question,
                                    std::stop_token stop,
                                    const std::function<void(const std::string&)>& onText) {
    try {
        // Inside the `try`, so an exception while getting the config or the default model is also
        // returned as `failed`.
        const ZoriConfig config = route.config();
        std::string model = question.model ? *question.model : route.defaultModelId();
        SampleStream stream =
            route.stream(quickAskRequest(question, std::move(model), config), question.provider);
        readTextDeltas(stream, stop, onText);
    } catch (const SamplingCancelled&) {
        // This handler has to stay ahead of the `std::exception` one, which would report a
        // cancellation derived from it as a failure.
        return {QuickAskEnding::Kind::cancelled, {}};
    } catch (const std::exception& error) {
        return {QuickAskEnding::Kind::failed, error.what()};
    }
    return {};
}

} // namespace kestrune

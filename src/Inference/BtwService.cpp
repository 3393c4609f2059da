/*
 * Answers an aside with a single model request: it builds the messages and sampling settings,
 * opens a stream through the injected sampler and joins the text pieces into one string.
 * Configuration and provider are read during the call, so a changed setting counts from the next
 * aside on. The partial answer lives only in a local string and is dropped when the read is
 * stopped.
 */
#include "Inference/BtwService.hpp"

#include "Inference/SideRequest.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

namespace kestrune {

BtwService::BtwService(Sampler sampler, ProviderSource provider)
    : sampler_(std::move(sampler)), provider_(std::move(provider)) {}

std::string BtwService::ask(const std::string& question, const std::string& sessionId,
                            const std::filesystem::path& cwd, const std::string& model,
                            const std::string& recentContext, const ConfigStore& config,
                            std::stop_token stop) const {
    std::string aside = trimmed(question);
    // Whitespace alone counts as blank; leaving here comes before configuration, provider or
    // sampler are touched.
    if (aside.empty()) {
        return {};
    }
    ZoriConfig current = config.config();

    SampleRequest request;
    request.model = model.empty() ? current.defaultModel : model;
    request.messages.push_back(
        sideMessage(MessageRole::system, std::string(systemInstruction) + cwd.string(), true));
    if (!recentContext.empty()) {
        // The newest part of the transcript is what the aside is most likely about.
        request.messages.push_back(sideMessage(
            MessageRole::user,
            std::string(contextLeadIn) + graphemeSuffix(recentContext, maxContextCharacters), true));
    }
    request.messages.push_back(sideMessage(MessageRole::user, aside, false));
    request.temperature = 0.5;
    request.topP = 0.95;
    request.maxTokens = 1024;
    request.sessionId = sessionId;
    // A new id per call keeps asides apart from one another, while sessionId still ties them to
    // their session.
    request.conversationId = std::string(conversationIdPrefix) + makeUuid();
    request.baseURL = current.baseURL;
    request.backend = ApiBackend::chatCompletions;

    SampleStream stream = sampler_(std::move(request), provider_());
    std::string answer;
    readTextDeltas(stream, stop, [&answer](const std::string& text) { answer += text; });
    if (stop.stop_requested()) {
        // A stopped read is not an answer, however much of one had arrived.
        throw SamplerError::cancelled();
    }
    return trimmed(answer);
}

} // namespace kestrune

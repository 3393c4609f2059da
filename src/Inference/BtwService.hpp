#pragma once

#include "Inference/InferenceBackend.hpp"
#include "Inference/InferenceProviderKind.hpp"
#include "Model/Configuration/ConfigStore.hpp"
#include "Support/Dates.hpp"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace kestrune {

// Side questions ("by the way"): one tool-less request that answers an aside from the workspace and
// recent context, without touching the session's conversation. Keeps nothing between calls.
class BtwService {
  public:
    // How a request reaches a model: the router's stream for the given provider.
    using Sampler = std::function<SampleStream(SampleRequest request, InferenceProviderKind provider)>;
    // The provider the user has chosen, read afresh for every aside.
    using ProviderSource = std::function<InferenceProviderKind()>;

    static constexpr std::string_view systemInstruction =
        "You are a quick side-channel assistant (BTW). Answer briefly and helpfully. Do not run tools. "
        "Do not continue the main task — only answer the aside. Workspace: ";
    static constexpr std::string_view contextLeadIn = "Recent context (for reference only):\n";
    static constexpr std::string_view conversationIdPrefix = "btw-";
    static constexpr std::size_t maxContextCharacters = 4000;

    BtwService(Sampler sampler, ProviderSource provider);

    // The whole answer, trimmed; empty for a blank question, without any request. Throws the error the
    // stream failed with, as it is, and SamplingCancelled when `stop` is requested.
    std::string ask(const std::string& question, const std::string& sessionId,
                    const std::filesystem::path& cwd, const std::string& model,
                    const std::string& recentContext, const ConfigStore& config,
                    std::stop_token stop = {}) const;

  private:
    Sampler sampler_;
    ProviderSource provider_;
};

} // namespace kestrune

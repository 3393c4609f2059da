#pragma once

#include "Inference/InferenceBackend.hpp"
#include "Inference/InferenceProviderKind.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "QuickAskMessage.hpp"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// What a Quick Ask answer is asked through; each is called on the answer's own thread.
struct QuickAskRoute {
    std::function<ZoriConfig()> config;
    std::function<SampleStream(SampleRequest request, InferenceProviderKind provider)> stream;
    // The catalogue's default model (it reads the cached catalogue).
    std::function<std::string()> defaultModelId;
};

// One question to answer: the conversation to send (`quickAskHistory`), and the model (none: the
// catalogue's default).
struct QuickAskQuestion {
    struct Turn {
        MessageRole role = MessageRole::user;
        std::string text;
    };
    std::vector<Turn> history;
    std::optional<std::string> model;
    InferenceProviderKind provider = InferenceProviderKind::zori;
};

// How the reading of an answer ended.
struct QuickAskEnding {
    enum class Kind {
        // The stream ended, or the stop asked for ended the reading.
        finished,
        // The stream itself was cancelled (its backend went away).
        cancelled,
        // The stream failed; `error` is what it failed with, as the user reads it.
        failed,
    };
    Kind kind = Kind::finished;
    std::string error;
};

inline constexpr std::string_view quickAskSystemPrompt =
    "You are Zori in a tiny Quick Ask panel inside Kestrune.\n"
    "Answer concisely and helpfully. No tools. No file edits.\n"
    "This chat is separate from the user's agent session \u2014 do not assume session context unless they "
    "paste it.";

// What goes with a question: the conversation without the answer being asked for (`answerId`) and
// without answers that never got any text. Errors are never sent.
std::vector<QuickAskQuestion::Turn> quickAskHistory(const std::vector<QuickAskMessage>& messages,
                                                    const QString& answerId);

// The tool-less request for `question`: the fixed prompt, then its history. A new "quick-ask-" id
// names it.
SampleRequest quickAskRequest(const QuickAskQuestion& question, std::string model, const ZoriConfig& config);

// Asks and reads one answer, handing each text delta to `onText` on this thread.
QuickAskEnding streamQuickAskAnswer(const QuickAskRoute& route, const QuickAskQuestion& question,
                                    std::stop_token stop,
                                    const std::function<void(const std::string&)>& onText);

} // namespace kestrune

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// How a submitted prompt runs.
enum class SubmitMode {
    // Starts a turn, or queues the prompt behind the running one.
    auto_,
    // Given to the running turn at its next safe point.
    interject,
    // Cancels the running turn and runs this prompt at once.
    sendNow,
};

// What the caller still has to do after a submission or a slash command. Prompt submission itself
// answers only `handledLocally` and `startedModelTurn`; the rest come from slash commands.
struct SubmitResult {
    enum class Kind {
        copyToPasteboard,
        openRewind,
        requestFork,
        requestBtw,
        requestImagine,
        handledLocally,
        // A turn started, or the prompt was queued or interjected.
        startedModelTurn,
        requestHome,
        openSettings,
        showLogin,
        performLogout,
        showUsage,
        requestDeleteSession,
        openExtensions,
        openWorkflows,
    };

    Kind kind = Kind::handledLocally;
    // The pasteboard text, the side question, or the picture's prompt.
    std::string text{};
    // openRewind: the prompt to preselect (0 = the first).
    std::optional<std::int64_t> preselectPromptIndex{};
    // requestFork: the directive handed to the fork.
    std::optional<std::string> directive{};
    // requestImagine: a video rather than an image.
    bool video = false;

    static SubmitResult of(Kind kind) { return SubmitResult{.kind = kind}; }
    static SubmitResult handledLocally() { return of(Kind::handledLocally); }
    static SubmitResult startedModelTurn() { return of(Kind::startedModelTurn); }
    static SubmitResult copyToPasteboard(std::string text) {
        return {.kind = Kind::copyToPasteboard, .text = std::move(text)};
    }
    static SubmitResult openRewind(std::optional<std::int64_t> preselect) {
        return {.kind = Kind::openRewind, .preselectPromptIndex = preselect};
    }
    static SubmitResult requestFork(std::optional<std::string> directive) {
        return {.kind = Kind::requestFork, .directive = std::move(directive)};
    }
    static SubmitResult requestBtw(std::string question) {
        return {.kind = Kind::requestBtw, .text = std::move(question)};
    }
    static SubmitResult requestImagine(std::string prompt, bool video) {
        return {.kind = Kind::requestImagine, .text = std::move(prompt), .video = video};
    }

    bool operator==(const SubmitResult&) const = default;
};

} // namespace kestrune

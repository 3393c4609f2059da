#pragma once

#include "Engine/Prompt/UserMessage.hpp"
#include "Model/Records/ConversationMessage.hpp"
#include "Support/Json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// A prompt waiting behind the running turn, or an interjection waiting for the turn's next safe
// point.
struct PendingUserInput {
    // The id of `message`.
    std::string id;
    // The user message as the model will receive it.
    ConversationMessage message;
    // What the prompt's card and the queue show.
    std::string displayBody;
    // The content parts its chat history line keeps, attachments included.
    std::vector<Json> persistContent;
    // 0 when queued, one more on every edit.
    std::uint64_t version = 0;
    // The prompt had an attachment; an edit clears it.
    bool hasAttachments = false;
    // The chat history lines that record it when it joins the conversation (a subagent's report);
    // empty: the interjection line of its content.
    std::vector<Json> historyLines;
    // The card that shows it while it waits (a typed interjection's); empty when it has none.
    std::string cardId;

    // A prompt just typed: its message's id and display body, version 0.
    static PendingUserInput of(BuiltUserMessage built, bool hasAttachments);

    bool operator==(const PendingUserInput&) const = default;
};

// The user message the next turn commits to the conversation and the chat history file.
struct PendingModelUserMessage {
    ConversationMessage message;
    // The content parts written to the chat history file.
    std::vector<Json> persistContent;

    static PendingModelUserMessage of(BuiltUserMessage built);

    bool operator==(const PendingModelUserMessage&) const = default;
};

// One queued prompt as the interface lists it.
struct QueuedPrompt {
    static constexpr std::string_view queueKind = "queue";
    static constexpr std::size_t previewCharacters = 100;

    std::string id;
    // The display text trimmed, 100 characters at most (97 and "…" when longer); "Image attachment"
    // or "Queued message" when nothing is left.
    std::string preview;
    bool hasAttachments = false;
    // The input's version: an edit sent with an older one is stale.
    std::uint64_t version = 0;
    // Always "queue": interjections are never listed.
    std::string kind{queueKind};

    static QueuedPrompt of(const PendingUserInput& input);

    bool operator==(const QueuedPrompt&) const = default;
};

} // namespace kestrune

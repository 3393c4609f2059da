/*
 * Builds conversation messages for engine tests and checks that tool calls and their results pair
 * up. The builders set the role, the content and an id; a call made by toolCall goes into
 * assistantMessage, and toolResult answers it by the same call id. unpairedToolMessages then reads
 * a whole list and returns a line for each broken pairing, so an empty result means the list is
 * sound.
 */
#pragma once

#include "Model/Records/ConversationMessage.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace kestrune::testkit {

inline ConversationMessage systemMessage(std::string content, std::string id = "system") {
    ConversationMessage message;
    message.id = std::move(id);
    message.role = MessageRole::system;
    message.content = std::move(content);
    return message;
}

inline ConversationMessage userMessage(std::string content, std::vector<MessageContentPart> parts = {},
                                       std::string id = "user") {
    ConversationMessage message;
    message.id = std::move(id);
    message.role = MessageRole::user;
    message.content = std::move(content);
    message.parts = std::move(parts);
    return message;
}

// The message id is fixed, so two of these in one list share it; their calls are told apart by the
// calls' own ids.
inline ConversationMessage assistantMessage(std::string content, std::vector<ToolCallSpec> calls = {}) {
    ConversationMessage message;
    message.id = "assistant";
    message.role = MessageRole::assistant;
    message.content = std::move(content);
    message.toolCalls = std::move(calls);
    return message;
}

inline ToolCallSpec toolCall(std::string id, std::string name = "read_file", std::string arguments = "{}") {
    return {std::move(id), std::move(name), std::move(arguments)};
}

inline ConversationMessage toolResult(std::string callId, std::string content) {
    ConversationMessage message;
    // Built before callId is moved away below; a call "c1" gives "result-c1".
    message.id = "result-" + callId;
    message.role = MessageRole::tool;
    message.content = std::move(content);
    message.toolCallId = std::move(callId);
    return message;
}

// What breaks "no tool result without its call, no call without its result": each result must
// answer a call of an earlier assistant message, each call must be answered by a later result.
// Written independently of the engine, plainly quadratic.
inline std::vector<std::string> unpairedToolMessages(const std::vector<ConversationMessage>& messages) {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const ConversationMessage& message = messages[i];
        if (message.role == MessageRole::tool) {
            bool answered = false;
            // Looks only at messages before i, so a result placed ahead of its call counts as
            // unpaired.
            for (std::size_t j = 0; j < i && !answered; ++j) {
                for (const ToolCallSpec& call : messages[j].toolCalls)
                    answered = answered || (messages[j].role == MessageRole::assistant &&
                                            message.toolCallId && call.id == *message.toolCallId);
            }
            if (!answered)
                problems.push_back("result without call at " + std::to_string(i) + ": " +
                                   message.toolCallId.value_or("<none>"));
        }
        for (const ToolCallSpec& call : message.toolCalls) {
            bool answered = false;
            // Starts after i, as a result must follow its call. Pairing goes by id alone, so one
            // result satisfies two calls that share an id.
            for (std::size_t j = i + 1; j < messages.size() && !answered; ++j)
                answered = messages[j].role == MessageRole::tool && messages[j].toolCallId == call.id;
            if (!answered)
                problems.push_back("call without result at " + std::to_string(i) + ": " + call.id);
        }
    }
    return problems;
}

// A text of `count` characters that are several bytes each, with one cluster of many code points.
inline std::string multiByteText(std::size_t count) {
    // One round of the six takes 2 + 2 + 3 + 4 + 3 + 18 = 32 bytes in UTF-8 and 11 code points, so
    // count matches neither measure.
    static const std::vector<std::string> characters{"é", "ß", "中", "👍", "e\u0301", "👨\u200d👩\u200d👧"};
    std::string text;
    // A count of 8 gives the six and then the first two again; 0 gives an empty text.
    for (std::size_t i = 0; i < count; ++i)
        text += characters[i % characters.size()];
    return text;
}

} // namespace kestrune::testkit

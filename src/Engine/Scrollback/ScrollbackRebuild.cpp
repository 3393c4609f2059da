/*
 * Turns a conversation into cards in one forward walk and defines how a tool card's body is put
 * together and taken apart. Messages add their cards to the end of one list, kept cards go in
 * between, and a tool result is written back into the card of the call it answers. Open calls know
 * their cards by place, so the list only grows during the walk. A last pass over it makes the ids
 * unique, and `rebuilt` hands the result to the constructor, which cuts it to the capacity.
 */
#include "Engine/Scrollback/Scrollback.hpp"

#include "Engine/Context/CharacterCount.hpp"
#include "Engine/Scrollback/CardStatus.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace kestrune {

namespace {

constexpr std::int64_t argumentsShown = 280;
constexpr std::int64_t resultShown = 1'200;

std::string shortened(const std::string& text, std::int64_t limit) {
    // The mark comes on top of the limit: with a limit of 280, 281 characters become 280 and "…".
    if (fitsCharacters(text, limit))
        return text;
    return graphemePrefix(text, static_cast<std::size_t>(limit)) + "…";
}

// An answer's card shares its message's text.
ScrollbackEntry card(ScrollbackEntryKind kind, std::string title, SharedText body, bool collapsed, Date now) {
    ScrollbackEntry entry;
    // Rebuilding draws a fresh id here; `keepIdentities` can bring back the earlier one for a card
    // otherwise unchanged.
    entry.id = makeUuid();
    entry.kind = kind;
    entry.title = std::move(title);
    entry.body = std::move(body);
    entry.isCollapsed = collapsed;
    entry.createdAt = now;
    return entry;
}

ScrollbackEntry toolCard(std::optional<std::string> callId, std::string title, SharedText body, Date now) {
    ScrollbackEntry entry = card(ScrollbackEntryKind::tool, std::move(title), std::move(body), true, now);
    entry.toolCallId = std::move(callId);
    // A call that no result answers keeps this status and a body of arguments alone.
    entry.status = CardStatus::done;
    return entry;
}

// A failed call's card, open as it was shown when the call failed.
void showFailed(ScrollbackEntry& entry) {
    entry.status = CardStatus::error;
    entry.isCollapsed = false;
}

// Which tool results already have a card; a missing call id is one key of its own.
class ToolCardsMade {
  public:
    void add(const std::optional<std::string>& callId) {
        if (callId)
            ids_.insert(*callId);
        else
            missingMade_ = true;
    }
    bool contains(const std::optional<std::string>& callId) const {
        return callId ? ids_.contains(*callId) : missingMade_;
    }

  private:
    std::unordered_set<std::string> ids_;
    bool missingMade_ = false;
};

} // namespace

ScrollbackEntry noticeCard(std::string title, std::string body, Date now) {
    return card(ScrollbackEntryKind::system, std::move(title), std::move(body), false, now);
}

std::string toolCardBody(std::string_view arguments, std::string_view result) {
    std::vector<std::string> lines;
    const std::string shownArguments = trimmed(arguments);
    if (!shownArguments.empty() && shownArguments != "{}")
        lines.push_back(shortened(shownArguments, argumentsShown));
    const std::string shownResult = trimmed(result);
    if (!shownResult.empty()) {
        // The dash line needs both parts: "{}" with "ok" gives just "ok", and arguments without a
        // result stand alone.
        if (!lines.empty())
            lines.emplace_back("—");
        lines.push_back(shortened(shownResult, resultShown));
    }
    return joined(lines, "\n");
}

std::string_view toolCardOutput(std::string_view body) {
    constexpr std::string_view separator = "\n—\n";
    if (const std::size_t at = body.find(separator); at != std::string_view::npos)
        return body.substr(at + separator.size());
    // With no dash line, a leading brace is what marks the body as arguments. The view returned
    // points into `body`, which must outlive it.
    return trimmed(body).starts_with('{') ? std::string_view() : body;
}

Scrollback Scrollback::rebuilt(const std::vector<ConversationMessage>& messages,
                               std::span<const PlacedScrollbackEntry> kept, std::string_view modelId) {
    return Scrollback(rebuiltEntries(messages, kept, modelId));
}

std::vector<ScrollbackEntry> Scrollback::rebuiltEntries(const std::vector<ConversationMessage>& messages,
                                                        std::span<const PlacedScrollbackEntry> kept,
                                                        std::string_view modelId) {
    std::unordered_set<std::string> taken;
    return rebuiltEntries(messages, kept, modelId, taken);
}

std::vector<ScrollbackEntry> Scrollback::rebuiltEntries(const std::vector<ConversationMessage>& messages,
                                                        std::span<const PlacedScrollbackEntry> kept,
                                                        std::string_view modelId,
                                                        std::unordered_set<std::string>& taken) {
    std::vector<ScrollbackEntry> built;
    ToolCardsMade toolCards;
    // The calls no result has answered yet, by call id, in order. A result answers the latest reply
    // with an open call of its id, that reply's earliest such call, so calls that share an id
    // (numbered per reply, or one id reused) each show their own result.
    struct OpenCall {
        std::size_t reply;
        // A place in `built`, not a pointer, since the list may move its cards as it grows.
        std::size_t card;
        const ToolCallSpec* call;
    };
    std::unordered_map<std::string, std::vector<OpenCall>> openCalls;
    const auto answer = [&](const ConversationMessage& result) {
        const auto found = openCalls.find(*result.toolCallId);
        if (found == openCalls.end() || found->second.empty())
            return false;
        std::vector<OpenCall>& open = found->second;
        // With open calls of one id in replies 1, 1 and 3, the first result goes to reply 3, the
        // next to the earlier call of reply 1.
        const auto first = std::find_if(
            open.begin(), open.end(), [&](const OpenCall& each) { return each.reply == open.back().reply; });
        ScrollbackEntry& entry = built[first->card];
        // Made anew from the call's full arguments, because the card so far holds a body that may
        // already be shortened.
        entry.body = toolCardBody(first->call->argumentsJSON, result.content);
        if (result.isError)
            showFailed(entry);
        open.erase(first);
        return true;
    };
    auto nextKept = kept.begin();
    const auto keepUpTo = [&](std::size_t position) {
        // Relies on `kept` being in rising order of position. Position 2 comes out when `index` is
        // 2, after messages 0 and 1; a lower position behind a higher one waits for it.
        for (; nextKept != kept.end() && nextKept->position <= position; ++nextKept)
            built.push_back(nextKept->entry);
    };
    for (std::size_t index = 0; index < messages.size(); ++index) {
        keepUpTo(index);
        const ConversationMessage& message = messages[index];
        const Date at = message.createdAt;
        switch (message.role) {
        case MessageRole::system:
            break;
        case MessageRole::user: {
            std::string body = trimmed(message.content);
            // Counted as its card counted them when it was sent.
            if (const std::size_t images = imageCount(message); images > 0) {
                const std::string count = attachmentCount(images, "image");
                // Text that already is the count is not given it twice, and a message without text
                // shows the count alone.
                if (body != count)
                    body = body.empty() ? count : body + " " + count;
            }
            if (!message.isSynthetic && !body.empty())
                built.push_back(card(ScrollbackEntryKind::user, "You", std::move(body), false, at));
            break;
        }
        case MessageRole::assistant:
            if (message.thinking && !message.thinking->empty())
                built.push_back(card(ScrollbackEntryKind::thinking, std::string(finishedThoughtTitle),
                                     *message.thinking, true, at));
            // A stopped answer's own card is kept beside the conversation.
            if (!message.content.empty() && !isCutReply(message))
                built.push_back(
                    card(ScrollbackEntryKind::assistant, std::string(modelId), message.content, false, at));
            for (const ToolCallSpec& call : message.toolCalls) {
                ScrollbackEntry entry =
                    toolCard(call.id, call.name, toolCardBody(call.argumentsJSON, ""), at);
                // Replaces the random id, so the card can be found by its call; a repeated id is
                // sorted out in the last pass.
                entry.id = call.id;
                entry.toolName = call.name;
                toolCards.add(call.id);
                // `built.size()` is the place the card gets just below, so this must come before
                // the `push_back`.
                openCalls[call.id].push_back({index, built.size(), &call});
                built.push_back(std::move(entry));
            }
            break;
        case MessageRole::tool:
            if (message.toolCallId && answer(message))
                break;
            // Reached when no open call matches. Such a result gets a card only if its id has none
            // yet, so a second result for an answered call adds nothing.
            if (!toolCards.contains(message.toolCallId)) {
                toolCards.add(message.toolCallId);
                ScrollbackEntry entry = toolCard(message.toolCallId, "tool", message.content, at);
                if (message.isError)
                    showFailed(entry);
                built.push_back(std::move(entry));
            }
            break;
        }
    }
    // Lets out the kept cards placed after the last message or beyond it.
    keepUpTo(std::numeric_limits<std::size_t>::max());
    // A call id a card already has (a reused one, or a kept card's) is made unique as a live pass
    // makes it: the n-th card of an id gets "#n".
    for (ScrollbackEntry& entry : built) {
        // Cards earlier in the list choose first: with "a" and "a#2" taken, the next "a" becomes
        // "a#3".
        std::string id = entry.id;
        for (int occurrence = 2; taken.contains(id); ++occurrence)
            id = entry.id + "#" + std::to_string(occurrence);
        entry.id = *taken.insert(std::move(id)).first;
    }
    return built;
}

} // namespace kestrune

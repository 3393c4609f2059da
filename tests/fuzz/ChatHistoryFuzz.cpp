// chat_history.jsonl as written by this or another program, cut off or damaged anywhere. Decoding,
// rewriting and decoding again gives the same messages (each decode makes fresh message ids), and the
// rewrite of the second decode is the first rewrite byte for byte.
//
// The cards read beside the conversation leave it as it is and stand within it.
//
// Each line's long strings, taken off the JSON parser by the long-string scanner (here every string,
// however short), hand the reader exactly the events the parser alone does.
//
// Read a turn at a time, in stretches of whole lines cut anywhere between lines, the text gives the
// conversation reading it whole gives; the turns follow one another over the whole text, each after the
// first begins at a user's line, and each reads back alone from where it stands as it read in the pass.
//
// The rewind cut counts the same prompts reading does: prompt n exists exactly when reading finds more
// than n prompts, and the kept text reads as the messages before that prompt (with it when kept).

#include "../support/JsonEventLog.hpp"
#include "FuzzInput.hpp"
#include "Storage/ChatHistory.hpp"
#include "Support/JsonLongStrings.hpp"
#include "Support/Text.hpp"

#include <algorithm>

using namespace kestrune;

namespace {

std::vector<ConversationMessage> withoutIds(std::vector<ConversationMessage> messages) {
    for (auto& message : messages)
        message.id.clear();
    return messages;
}

bool isPrompt(const ConversationMessage& message) {
    return message.role == MessageRole::user && !message.isSynthetic;
}

// Without the ids a decode makes up (messages', and those of calls that have none), for comparing two
// decodes of different texts.
std::vector<ConversationMessage> withoutMadeUpIds(std::vector<ConversationMessage> messages) {
    for (auto& message : messages) {
        message.id.clear();
        for (auto& call : message.toolCalls)
            call.id.clear();
    }
    return messages;
}

// The decoded messages up to prompt `promptIndex`, without ids; with the prompt when `keepPrompt`.
std::vector<ConversationMessage> messagesBeforePrompt(const std::vector<ConversationMessage>& messages,
                                                      std::size_t promptIndex, bool keepPrompt) {
    std::vector<ConversationMessage> result;
    std::size_t prompts = 0;
    for (const auto& message : messages) {
        if (isPrompt(message) && prompts++ == promptIndex) {
            if (keepPrompt)
                result.push_back(message);
            break;
        }
        result.push_back(message);
    }
    return withoutMadeUpIds(std::move(result));
}

void checkCut(std::string_view text, const std::vector<ConversationMessage>& decoded, std::size_t promptIndex,
              bool keepPrompt, Date loadedAt) {
    auto cut = ChatHistory::cutAtPrompt(text, static_cast<std::int64_t>(promptIndex), keepPrompt);
    FUZZ_CHECK(cut);
    // Whole lines from the start, a line feed added only after a kept last line that had none.
    std::string_view kept = cut->kept;
    FUZZ_CHECK(text.starts_with(kept) || kept == std::string(text) + "\n");
    auto cutMessages = withoutMadeUpIds(ChatHistory::decode(kept, loadedAt));
    auto expected = messagesBeforePrompt(decoded, promptIndex, keepPrompt);
    FUZZ_CHECK(cutMessages == expected);
    if (keepPrompt)
        FUZZ_CHECK(!expected.empty() && expected.back().content == cut->promptText);
}

void checkLiftedStrings(std::string_view line) {
    testkit::JsonEventLog plain;
    const bool plainRead = Json::sax_parse(line.begin(), line.end(), &plain);
    testkit::JsonEventLog lifted;
    const bool liftedRead = JsonLongStrings::saxParse(line, lifted, 0);
    FUZZ_CHECK(liftedRead == plainRead);
    FUZZ_CHECK(lifted.text() == plain.text());
}

void checkTurns(std::string_view text, const std::vector<ConversationMessage>& decoded, Date loadedAt) {
    std::vector<ChatHistory::Turn> turns;
    ChatHistory::TurnReader reader(loadedAt,
                                   [&](ChatHistory::Turn turn) { turns.push_back(std::move(turn)); });
    // Two stretches, cut after the line that ends nearest the middle.
    const std::size_t cut = std::min(text.size(), text.find('\n', text.size() / 2) + 1);
    reader.add(text.substr(0, cut));
    reader.add(text.substr(cut));
    reader.finish();

    std::vector<ConversationMessage> messages;
    std::uint64_t end = 0;
    for (const ChatHistory::Turn& turn : turns) {
        FUZZ_CHECK(turn.offset == end);
        end = turn.offset + turn.length;
        FUZZ_CHECK(end <= text.size());
        if (turn.offset > 0)
            FUZZ_CHECK(!turn.contents.messages.empty() &&
                       turn.contents.messages.front().role == MessageRole::user);
        const ChatHistory::Contents alone =
            ChatHistory::decodeWithCards(text.substr(turn.offset, turn.length), loadedAt);
        FUZZ_CHECK(withoutMadeUpIds(alone.messages) == withoutMadeUpIds(turn.contents.messages));
        FUZZ_CHECK(alone.cards.size() == turn.contents.cards.size());
        for (std::size_t i = 0; i < alone.cards.size(); ++i)
            FUZZ_CHECK(alone.cards[i].position == turn.contents.cards[i].position &&
                       alone.cards[i].entry.body == turn.contents.cards[i].entry.body);
        messages.insert(messages.end(), turn.contents.messages.begin(), turn.contents.messages.end());
    }
    FUZZ_CHECK(turns.empty() || end == text.size());
    FUZZ_CHECK(withoutMadeUpIds(messages) == withoutMadeUpIds(decoded));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const Date loadedAt{std::chrono::milliseconds(1767323045678)};

    for (std::string_view line : splitDroppingEmpty(text, '\n'))
        checkLiftedStrings(line);

    auto first = ChatHistory::decode(text, loadedAt);
    std::string rewrite = ChatHistory::encodeRewrite(first);
    auto second = ChatHistory::decode(rewrite, loadedAt);
    FUZZ_CHECK(withoutIds(second) == withoutIds(first));
    FUZZ_CHECK(ChatHistory::encodeRewrite(second) == rewrite);

    // The cards beside the conversation (kept, streamed, and the notes of turns that did not finish)
    // never change what the conversation is, and each stands within it.
    const ChatHistory::Contents contents = ChatHistory::decodeWithCards(text, loadedAt);
    FUZZ_CHECK(withoutMadeUpIds(contents.messages) == withoutMadeUpIds(first));
    for (const PlacedScrollbackEntry& card : contents.cards)
        FUZZ_CHECK(card.position <= contents.messages.size());

    checkTurns(text, first, loadedAt);

    const auto prompts = static_cast<std::size_t>(std::ranges::count_if(first, isPrompt));
    FUZZ_CHECK(!ChatHistory::cutAtPrompt(text, static_cast<std::int64_t>(prompts), true));
    FUZZ_CHECK(!ChatHistory::cutAtPrompt(text, -1, false));
    if (prompts > 0) {
        for (bool keepPrompt : {false, true}) {
            checkCut(text, first, 0, keepPrompt, loadedAt);
            checkCut(text, first, prompts - 1, keepPrompt, loadedAt);
        }
    }
    return 0;
}

// chat_history.jsonl as written by this or another program, cut off or damaged anywhere. Decoding,
// rewriting and decoding again gives the same messages (each decode makes fresh message ids), and the
// rewrite of the second decode is the first rewrite byte for byte.

#include "FuzzInput.hpp"
#include "Storage/ChatHistory.hpp"

using namespace kestrune;

namespace {

std::vector<ConversationMessage> withoutIds(std::vector<ConversationMessage> messages) {
    for (auto& message : messages)
        message.id.clear();
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const Date loadedAt{std::chrono::milliseconds(1767323045678)};

    auto first = ChatHistory::decode(text, loadedAt);
    std::string rewrite = ChatHistory::encodeRewrite(first);
    auto second = ChatHistory::decode(rewrite, loadedAt);
    FUZZ_CHECK(withoutIds(second) == withoutIds(first));
    FUZZ_CHECK(ChatHistory::encodeRewrite(second) == rewrite);
    return 0;
}

#include "Storage/ChatHistory.hpp"

#include "Storage/ChatHistoryLineReader.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kestrune::ChatHistory {

std::string lineText(const Json& line) {
    const Json* content = jsonFind(line, "content");
    if (content && content->is_string())
        return content->get<std::string>();
    if (content && content->is_array()) {
        bool allObjects = true;
        for (const auto& part : *content)
            allObjects = allObjects && part.is_object();
        if (allObjects) {
            std::string text;
            bool first = true;
            for (const auto& part : *content) {
                auto partText = jsonOptionalString(part, "text");
                if (!partText)
                    continue;
                if (!first)
                    text += '\n';
                text += *partText;
                first = false;
            }
            return text;
        }
    }
    return jsonOptionalString(line, "output").value_or("");
}

bool isPromptLine(const Json& line) {
    if (jsonOptionalString(line, "type") != "user" || line.contains("synthetic_reason"))
        return false;
    const Json* synthetic = jsonFind(line, "synthetic");
    return !(synthetic && synthetic->is_boolean() && synthetic->get<bool>());
}

std::optional<PromptCut> cutAtPrompt(std::string_view text, std::int64_t promptIndex, bool keepPrompt) {
    if (promptIndex < 0)
        return std::nullopt;
    std::int64_t prompts = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view piece = text.substr(start, next - start);
        // Only a line that names the user role, plainly or through an escape, can be a prompt: the
        // others are not parsed.
        const bool mayBePrompt =
            piece.find("\"user\"") != std::string_view::npos || piece.find("\\u") != std::string_view::npos;
        if (mayBePrompt && isValidUtf8(piece)) {
            std::optional<Json> line = parseJson(piece);
            if (line && line->is_object() && isPromptLine(*line)) {
                if (prompts == promptIndex) {
                    PromptCut cut{std::string(text.substr(0, keepPrompt ? next : start)), lineText(*line)};
                    if (!cut.kept.empty() && cut.kept.back() != '\n')
                        cut.kept += '\n';
                    return cut;
                }
                ++prompts;
            }
        }
        start = next;
    }
    return std::nullopt;
}

Json stamped(Json line, Date at) {
    line["at"] = formatIsoDate(at);
    return line;
}

namespace {

// A message's line without its date.
Json conversationLine(const ConversationMessage& message) {
    switch (message.role) {
    case MessageRole::system:
        return Json{{"type", "system"}, {"content", message.content}};
    case MessageRole::user: {
        Json line{{"type", "user"},
                  {"content", Json::array({Json{{"type", "text"}, {"text", message.content}}})}};
        if (message.isSynthetic)
            line["synthetic_reason"] = "synthetic";
        return line;
    }
    case MessageRole::assistant: {
        Json line{{"type", "assistant"}, {"content", message.content}};
        if (!message.toolCalls.empty()) {
            Json calls = Json::array();
            for (const auto& call : message.toolCalls)
                calls.push_back(
                    Json{{"id", call.id},
                         {"function", Json{{"name", call.name}, {"arguments", call.argumentsJSON}}}});
            line["tool_calls"] = std::move(calls);
        }
        return line;
    }
    case MessageRole::tool: {
        Json line{{"type", "function_call_output"}, {"content", message.content}};
        if (message.toolCallId)
            line["call_id"] = *message.toolCallId;
        return line;
    }
    }
    return Json::object();
}

} // namespace

Json rewriteLine(const ConversationMessage& message) {
    return stamped(conversationLine(message), message.createdAt);
}

std::string encodeRewrite(const std::vector<ConversationMessage>& messages) {
    std::string text;
    for (const auto& message : messages) {
        text += encodeJsonLine(rewriteLine(message));
        text += '\n';
    }
    return text;
}

Json cardLine(const ScrollbackEntry& card) {
    return stamped(Json{{"type", "card"},
                        {"kind", std::string(rawValue(card.kind))},
                        {"title", card.title},
                        {"body", card.body}},
                   card.createdAt);
}

namespace {

// Appends the messages and cards of whole lines of a history file.
void decodeInto(Contents& contents, std::string_view text, Date loadedAt, UuidMaker& ids) {
    for (std::string_view piece : splitDroppingEmpty(text, '\n')) {
        // The parser checks the UTF-8 of every byte it reads, but a NUL between values ends its input
        // there: the bytes after one are checked here.
        if (piece.find('\0') != std::string_view::npos && !isValidUtf8(piece))
            continue;
        LineContent read = readLine(piece, loadedAt, ids);
        if (read.message)
            contents.messages.push_back(std::move(*read.message));
        else if (read.card)
            contents.cards.push_back({contents.messages.size(), std::move(*read.card)});
    }
}

// A history file open for reading, closed with it.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::vector<ConversationMessage> decode(std::string_view text, Date loadedAt) {
    return decodeWithCards(text, loadedAt).messages;
}

Contents decodeWithCards(std::string_view text, Date loadedAt) {
    Contents contents;
    UuidMaker ids;
    decodeInto(contents, text, loadedAt, ids);
    return contents;
}

std::vector<ConversationMessage> load(const std::filesystem::path& file) {
    return loadWithCards(file, currentDate()).messages;
}

Contents loadWithCards(const std::filesystem::path& file, Date loadedAt) {
    OpenFile open{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (open.fd < 0)
        return {};
    // Read through one buffer, each stretch of whole lines decoded as it arrives: the file never sits in
    // memory whole beside the messages read from it, and the buffer stays warm.
    constexpr std::size_t stretch = std::size_t{1} << 20;
    struct stat info {};
    std::size_t capacity = stretch;
    if (::fstat(open.fd, &info) == 0 && S_ISREG(info.st_mode))
        capacity = std::clamp<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 4096, stretch);
    Contents contents;
    UuidMaker ids;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t filled = 0;
    while (true) {
        if (filled == capacity) {
            // One line longer than the buffer.
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), buffer.get(), filled);
            buffer = std::move(larger);
            capacity *= 2;
        }
        const ssize_t n = ::read(open.fd, buffer.get() + filled, capacity - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        const std::string_view read(buffer.get(), filled + static_cast<std::size_t>(n));
        const std::size_t lineEnd = read.rfind('\n');
        if (lineEnd == std::string_view::npos) {
            filled = read.size();
            continue;
        }
        decodeInto(contents, read.substr(0, lineEnd + 1), loadedAt, ids);
        filled = read.size() - (lineEnd + 1);
        std::memmove(buffer.get(), buffer.get() + lineEnd + 1, filled);
    }
    decodeInto(contents, std::string_view(buffer.get(), filled), loadedAt, ids);
    return contents;
}

} // namespace kestrune::ChatHistory

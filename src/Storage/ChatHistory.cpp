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
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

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
        // A prompt with pictures keeps them after its text, as it was sent; a prompt of pictures alone
        // keeps them alone, its content only their count.
        Json content = Json::array();
        const bool textInParts = std::ranges::any_of(
            message.parts, [](const MessageContentPart& part) { return !part.isImageURL(); });
        const std::size_t images = imageCount(message);
        if (images == 0 ||
            (!textInParts && !message.content.empty() && message.content != attachmentCount(images, "image")))
            content.push_back(Json{{"type", "text"}, {"text", message.content}});
        for (const MessageContentPart& part : message.parts)
            if (images > 0 && (part.isImageURL() || textInParts))
                content.push_back(toJson(part));
        Json line{{"type", "user"}, {"content", std::move(content)}};
        if (message.isSynthetic)
            line["synthetic_reason"] = "synthetic";
        return line;
    }
    case MessageRole::assistant: {
        // What was shown of an answer that never ended, with how it ended: readers that know no such
        // line skip it, as they skip that answer's card.
        if (isCutReply(message))
            return Json{{"type", std::string(cutReplyType)}, {"content", message.content}};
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
        if (message.isError)
            line["is_error"] = true;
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
    Json line{{"type", "card"},
              {"kind", std::string(rawValue(card.kind))},
              {"title", card.title},
              {"body", card.body},
              {"card", card.id}};
    if (card.elapsedMs)
        line["elapsed_ms"] = *card.elapsedMs;
    return stamped(std::move(line), card.createdAt);
}

Json streamedLine(const ScrollbackEntry& card, std::string_view title, std::size_t offset,
                  std::string_view text) {
    return stamped(Json{{"type", "streamed"},
                        {"card", card.id},
                        {"kind", std::string(rawValue(card.kind))},
                        {"title", title},
                        {"offset", offset},
                        {"text", text}},
                   card.createdAt);
}

Json turnLine(TurnEnd state, Date at) {
    return stamped(Json{{"type", "turn"}, {"state", std::string(rawValue(state))}}, at);
}

namespace {

// What the lines read so far make: the conversation, the kept cards, and the streamed cards that no
// later line has stood in for yet.
class Decoder {
  public:
    explicit Decoder(Date loadedAt) : loadedAt_(loadedAt) {}

    // Appends the messages and cards of whole lines of a history file.
    void add(std::string_view text) {
        for (std::string_view piece : splitDroppingEmpty(text, '\n'))
            take(read(piece));
    }

    // What one line holds.
    LineContent read(std::string_view line) {
        // The parser checks the UTF-8 of every byte it reads, but a NUL between values ends its input
        // there: the bytes after one are checked here.
        if (line.find('\0') != std::string_view::npos && !isValidUtf8(line))
            return {};
        return readLine(line, loadedAt_, ids_);
    }

    // A streamed card that nothing stood in for (the program ended while it streamed) stays as it was
    // last written.
    Contents finish() && {
        closeOpenTurn(contents_.messages.size());
        std::ranges::sort(dropped_, std::greater<>());
        for (const std::size_t index : dropped_)
            contents_.cards.erase(contents_.cards.begin() + static_cast<std::ptrdiff_t>(index));
        return std::move(contents_);
    }

    void take(LineContent read) {
        if (read.streamed) {
            grow(std::move(*read.streamed));
            return;
        }
        if (read.turn) {
            takeTurn(*read.turn, read.turnAt);
            return;
        }
        // A failed turn's error card says how it ended, whether or not its "turn" line followed.
        if (read.card && read.card->kind == ScrollbackEntryKind::error)
            openTurnAt_.reset();
        for (const std::string& id : read.closesCards) {
            if (const auto found = open_.find(id); found != open_.end()) {
                dropped_.push_back(found->second);
                open_.erase(found);
            }
        }
        if (read.card) {
            const auto found = read.replacesCard ? open_.find(*read.replacesCard) : open_.end();
            if (found != open_.end()) {
                contents_.cards[found->second].entry = std::move(*read.card);
                open_.erase(found);
            } else {
                contents_.cards.push_back({contents_.messages.size(), std::move(*read.card)});
            }
        }
        if (read.message)
            contents_.messages.push_back(std::move(*read.message));
    }

    // No turn is open: the lines read so far end one, as far as "turn" lines tell.
    bool betweenTurns() const { return !openTurnAt_; }

  private:
    // A turn opens after its prompt's line; one opening while another is still open (the program
    // ended during it) closes that one as interrupted, ahead of the prompt just read.
    void takeTurn(TurnEnd state, Date at) {
        if (state == TurnEnd::open) {
            closeOpenTurn(contents_.messages.empty() ? 0 : contents_.messages.size() - 1);
            openTurnAt_ = at;
            return;
        }
        if (!openTurnAt_)
            return;
        openTurnAt_.reset();
        if (std::optional<ScrollbackEntry> note = turnEndCard(state, ids_.next(), at))
            contents_.cards.push_back({contents_.messages.size(), std::move(*note)});
    }

    // The note of an open turn, after the first `position` messages and the cards kept so far.
    void closeOpenTurn(std::size_t position) {
        if (!openTurnAt_)
            return;
        ScrollbackEntry note = *turnEndCard(TurnEnd::interrupted, ids_.next(), *openTurnAt_);
        openTurnAt_.reset();
        contents_.cards.push_back({position, std::move(note)});
    }

    void grow(StreamedPiece piece) {
        const auto [found, fresh] = open_.try_emplace(std::move(piece.cardId), contents_.cards.size());
        if (fresh) {
            contents_.cards.push_back({contents_.messages.size(), std::move(piece.card)});
            return;
        }
        std::string& body = contents_.cards[found->second].entry.body.edit();
        body.resize(std::min(piece.offset, body.size()));
        body += piece.card.body;
    }

    Date loadedAt_;
    UuidMaker ids_;
    Contents contents_;
    // By a streamed card's id: where it stands in the kept cards.
    std::unordered_map<std::string, std::size_t> open_;
    std::vector<std::size_t> dropped_;
    // When the turn still open began; none between turns.
    std::optional<Date> openTurnAt_;
};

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
    Decoder decoder(loadedAt);
    decoder.add(text);
    return std::move(decoder).finish();
}

std::vector<ConversationMessage> load(const std::filesystem::path& file) {
    return loadWithCards(file, currentDate()).messages;
}

namespace {

// Hands over a history file's text in stretches of whole lines (the last one perhaps without its line
// feed) through one buffer, so the file never sits in memory whole beside what is read from it, and
// the buffer stays warm. False when the file cannot be read.
bool readWholeLines(const std::filesystem::path& file, const std::function<void(std::string_view)>& each) {
    OpenFile open{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (open.fd < 0)
        return false;
    constexpr std::size_t stretch = std::size_t{1} << 20;
    struct stat info {};
    std::size_t capacity = stretch;
    // What is left of the file to read, as far as its size tells.
    std::size_t unread = 0;
    if (::fstat(open.fd, &info) == 0 && S_ISREG(info.st_mode)) {
        unread = static_cast<std::size_t>(info.st_size);
        capacity = std::clamp<std::size_t>(unread + 1, 4096, stretch);
    }
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t filled = 0;
    while (true) {
        if (filled == capacity) {
            // One line longer than the buffer (a long answer): room for the rest of the file at once,
            // since every doubling copies the line and touches fresh pages again.
            const std::size_t larger = std::max(capacity * 2, filled + unread + 1);
            auto grown = std::make_unique_for_overwrite<char[]>(larger);
            std::memcpy(grown.get(), buffer.get(), filled);
            buffer = std::move(grown);
            capacity = larger;
        }
        const ssize_t n = ::read(open.fd, buffer.get() + filled, capacity - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        const auto count = static_cast<std::size_t>(n);
        unread -= std::min(unread, count);
        // The bytes kept from the last read hold no line end.
        const auto* lineEnd = static_cast<const char*>(::memrchr(buffer.get() + filled, '\n', count));
        filled += count;
        if (!lineEnd)
            continue;
        const auto whole = static_cast<std::size_t>(lineEnd - buffer.get()) + 1;
        each(std::string_view(buffer.get(), whole));
        filled -= whole;
        std::memmove(buffer.get(), buffer.get() + whole, filled);
    }
    each(std::string_view(buffer.get(), filled));
    return true;
}

} // namespace

Contents loadWithCards(const std::filesystem::path& file, Date loadedAt) {
    Decoder decoder(loadedAt);
    if (!readWholeLines(file, [&](std::string_view lines) { decoder.add(lines); }))
        return {};
    return std::move(decoder).finish();
}

class TurnReader::Decoder : public ChatHistory::Decoder {
    using ChatHistory::Decoder::Decoder;
};

TurnReader::TurnReader(Date loadedAt, std::function<void(Turn)> each)
    : loadedAt_(loadedAt), each_(std::move(each)), decoder_(std::make_unique<Decoder>(loadedAt)) {}

TurnReader::~TurnReader() = default;

void TurnReader::add(std::string_view lines) {
    std::size_t start = 0;
    while (start < lines.size()) {
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        const std::string_view line = lines.substr(start, end - start);
        const std::uint64_t lineOffset = offset_ + start;
        start = std::min(end + 1, lines.size());
        if (line.empty())
            continue;
        LineContent read = decoder_->read(line);
        if (read.message && read.message->role == MessageRole::user && turnHoldsLines_ &&
            decoder_->betweenTurns() && unansweredCalls_.empty()) {
            handOver(lineOffset);
            turnOffset_ = lineOffset;
        }
        turnHoldsLines_ = true;
        if (read.message)
            noteCalls(*read.message);
        decoder_->take(std::move(read));
    }
    offset_ += lines.size();
}

void TurnReader::noteCalls(const ConversationMessage& message) {
    for (const ToolCallSpec& call : message.toolCalls)
        unansweredCalls_.insert(call.id);
    if (message.role == MessageRole::tool && message.toolCallId)
        if (const auto answered = unansweredCalls_.find(*message.toolCallId);
            answered != unansweredCalls_.end())
            unansweredCalls_.erase(answered);
}

void TurnReader::finish() {
    if (turnHoldsLines_)
        handOver(offset_);
}

void TurnReader::handOver(std::uint64_t end) {
    Turn turn{.offset = turnOffset_, .length = end - turnOffset_};
    std::unique_ptr<Decoder> done = std::exchange(decoder_, std::make_unique<Decoder>(loadedAt_));
    turn.contents = std::move(*done).finish();
    turnHoldsLines_ = false;
    each_(std::move(turn));
}

bool readTurns(const std::filesystem::path& file, Date loadedAt, const std::function<void(Turn)>& each) {
    TurnReader reader(loadedAt, each);
    const bool read = readWholeLines(file, [&](std::string_view lines) { reader.add(lines); });
    reader.finish();
    return read;
}

std::optional<Contents> loadRange(const std::filesystem::path& file, std::uint64_t offset,
                                  std::uint64_t length, Date loadedAt) {
    OpenFile open{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (open.fd < 0)
        return std::nullopt;
    std::string text(length, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t n =
            ::pread(open.fd, text.data() + filled, text.size() - filled, static_cast<off_t>(offset + filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        filled += static_cast<std::size_t>(n);
    }
    return decodeWithCards(text, loadedAt);
}

} // namespace kestrune::ChatHistory

#pragma once

#include "Support/LineSplitter.hpp"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// One event as the model API's client reads it. Views into the decoder, valid during the handler only.
struct SseEvent {
    // The "event" field; empty when the event has none.
    std::string_view type;
    // The "data" lines joined; empty when the event has none.
    std::string_view data;
    // The "error" field, which llama.cpp's server and its forks report a failure in (after the answer
    // has begun, then "[DONE]"); none when the event has no such field.
    std::optional<std::string_view> error;
};

// Server-sent events as the event-stream format frames them, reduced to what the model API uses: lines
// end with CR LF, LF or CR alone; a byte-order mark at the very start is dropped; a field's value is
// what follows its colon, with or without a space, spaces and tabs trimmed from both ends (which JSON
// does not miss); an event's "data" lines are joined with line feeds, and so are its "error" lines; its
// "event" field names its type; comments and the other fields (id, retry) carry nothing the client
// reads. Field names are case-sensitive.
//
// An event is handed over at the blank line that ends it, at the end of the body, or as soon as its data
// is a whole JSON value or "[DONE]": servers that never send the blank line still stream event by event,
// and a whole value could not go on over a further data line anyway. An event with neither data nor an
// error is not handed over. Bytes in, events out; no socket needed.
class SseDecoder {
  public:
    using Result = LineSplitter::Result;

    explicit SseDecoder(std::size_t lineLimit = LineSplitter::defaultLineLimit) : lineLimit_(lineLimit) {}

    // onLine(std::string_view line) -> bool runs for every line before it is decoded (the client checks
    // for cancellation there); onEvent(const SseEvent&) -> bool for each event. Either returning false
    // stops. A line, or an event's data or error, longer than the limit ends the input with `tooLong`.
    template <typename OnLine, typename OnEvent>
    Result feed(std::string_view bytes, OnLine&& onLine, OnEvent&& onEvent) {
        if (afterCarriageReturn_ && !bytes.empty()) {
            afterCarriageReturn_ = false;
            if (bytes.front() == '\n')
                bytes.remove_prefix(1);
        }
        while (!bytes.empty()) {
            const std::size_t length = lineEnd(bytes);
            if (pending_.size() + length > lineLimit_) {
                pending_.clear();
                return Result::tooLong;
            }
            if (length == bytes.size()) {
                pending_.append(bytes);
                return Result::more;
            }
            const char terminator = bytes[length];
            bool keepGoing = true;
            if (pending_.empty()) {
                keepGoing = decodeLine(bytes.substr(0, length), onLine, onEvent);
            } else {
                pending_.append(bytes.substr(0, length));
                keepGoing = decodeLine(pending_, onLine, onEvent);
                pending_.clear();
            }
            bytes.remove_prefix(length + 1);
            if (terminator == '\r') {
                // CR LF is one line end, even when the LF comes in the next piece.
                if (bytes.empty())
                    afterCarriageReturn_ = true;
                else if (bytes.front() == '\n')
                    bytes.remove_prefix(1);
            }
            if (!keepGoing)
                return Result::stopped;
            if (data_.size() > lineLimit_ || error_.size() > lineLimit_)
                return Result::tooLong;
        }
        return Result::more;
    }

    // The end of the body: a last line without a terminator is decoded, and an event without its blank
    // line is handed over.
    template <typename OnLine, typename OnEvent> Result finish(OnLine&& onLine, OnEvent&& onEvent) {
        if (!pending_.empty()) {
            std::string last;
            last.swap(pending_);
            if (!decodeLine(last, onLine, onEvent))
                return Result::stopped;
        }
        return dispatch(onEvent) ? Result::more : Result::stopped;
    }

  private:
    // The length of the line at the front of `bytes`: up to its CR or LF, or all of it.
    static std::size_t lineEnd(std::string_view bytes) {
        const void* feed = std::memchr(bytes.data(), '\n', bytes.size());
        const std::size_t lineFeed =
            feed == nullptr ? bytes.size()
                            : static_cast<std::size_t>(static_cast<const char*>(feed) - bytes.data());
        const void* carriage = std::memchr(bytes.data(), '\r', lineFeed);
        return carriage == nullptr
                   ? lineFeed
                   : static_cast<std::size_t>(static_cast<const char*>(carriage) - bytes.data());
    }

    // A line's field: the name before the first colon (the whole line when it has none) and the value
    // after it, without the spaces and tabs at either end.
    struct Field {
        std::string_view name;
        std::string_view value;
    };
    static Field field(std::string_view line);

    template <typename OnLine, typename OnEvent>
    bool decodeLine(std::string_view line, OnLine& onLine, OnEvent& onEvent) {
        if (!onLine(line))
            return false;
        if (atStart_) {
            atStart_ = false;
            if (line.starts_with(byteOrderMark))
                line.remove_prefix(byteOrderMark.size());
        }
        if (line.empty()) {
            const bool keepGoing = dispatch(onEvent);
            // The type of an event without data or error ends with it too.
            type_.clear();
            return keepGoing;
        }
        if (line.front() == ':')
            return true;
        const Field read = field(line);
        if (read.name == "event") {
            type_.assign(read.value);
        } else if (read.name == "error") {
            if (hasError_)
                error_ += '\n';
            error_.append(read.value);
            hasError_ = true;
        } else if (read.name == "data") {
            if (hasData_)
                data_ += '\n';
            const std::size_t from = data_.size();
            data_.append(read.value);
            hasData_ = true;
            return !becameWhole(from) || dispatch(onEvent);
        }
        return true;
    }

    // Whether the data, grown from byte `from` on, is now one whole JSON value or "[DONE]". Each byte is
    // scanned once, for the depth of brackets outside strings, and the whole text is parsed only when the
    // outermost bracket closes (a scalar: on its first line), so an event of many lines costs no more
    // than its bytes.
    bool becameWhole(std::size_t from);

    template <typename OnEvent> bool dispatch(OnEvent& onEvent) {
        if (!hasData_ && !hasError_)
            return true;
        const SseEvent event{type_, data_,
                             hasError_ ? std::optional<std::string_view>(error_) : std::nullopt};
        const bool keepGoing = onEvent(event);
        hasData_ = false;
        hasError_ = false;
        shape_ = {};
        data_.clear();
        error_.clear();
        type_.clear();
        return keepGoing;
    }

    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

    std::size_t lineLimit_;
    // The start of a line whose end has not arrived.
    std::string pending_;
    // The data of the event being read.
    std::string data_;
    bool hasData_ = false;
    // The type and the error of the event being read.
    std::string type_;
    std::string error_;
    bool hasError_ = false;
    // How far the event's data has been scanned for its outermost brackets.
    struct Shape {
        std::size_t depth = 0;
        bool opened = false;
        bool inString = false;
        bool escaped = false;
        // Whole or not, nothing further can change it: no more scanning for this event.
        bool settled = false;
    };
    Shape shape_;
    bool atStart_ = true;
    // The last piece ended with a CR: an LF opening the next piece belongs to it.
    bool afterCarriageReturn_ = false;
};

} // namespace kestrune

#pragma once

#include "Support/LineSplitter.hpp"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kestrune {

// Server-sent events as the event-stream format frames them, reduced to what the model API uses: lines
// end with CR LF, LF or CR alone; a byte-order mark at the very start is dropped; an event's "data"
// lines (with or without a space after the colon; spaces and tabs trimmed from both ends, which JSON
// does not miss) are joined with line feeds; comments and the other fields (event, id, retry) carry
// nothing the client reads. Field names are case-sensitive.
//
// An event's data is handed over at the blank line that ends it, at the end of the body, or as soon as
// it is a whole JSON value or "[DONE]": servers that never send the blank line still stream event by
// event, and a whole value could not go on over a further data line anyway. Bytes in, payloads out; no
// socket needed.
class SseDecoder {
  public:
    using Result = LineSplitter::Result;

    explicit SseDecoder(std::size_t lineLimit = LineSplitter::defaultLineLimit) : lineLimit_(lineLimit) {}

    // onLine(std::string_view line) -> bool runs for every line before it is decoded (the client checks
    // for cancellation there); onData(std::string_view payload) -> bool for each event's data. Either
    // returning false stops. A line, or an event's data, longer than the limit ends the input with
    // `tooLong`.
    template <typename OnLine, typename OnData>
    Result feed(std::string_view bytes, OnLine&& onLine, OnData&& onData) {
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
                keepGoing = decodeLine(bytes.substr(0, length), onLine, onData);
            } else {
                pending_.append(bytes.substr(0, length));
                keepGoing = decodeLine(pending_, onLine, onData);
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
            if (data_.size() > lineLimit_)
                return Result::tooLong;
        }
        return Result::more;
    }

    // The end of the body: a last line without a terminator is decoded, and an event without its blank
    // line is handed over.
    template <typename OnLine, typename OnData> Result finish(OnLine&& onLine, OnData&& onData) {
        if (!pending_.empty()) {
            std::string last;
            last.swap(pending_);
            if (!decodeLine(last, onLine, onData))
                return Result::stopped;
        }
        return dispatch(onData) ? Result::more : Result::stopped;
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

    // What follows "data:", without the spaces and tabs at either end.
    static std::string_view dataValue(std::string_view line);

    template <typename OnLine, typename OnData>
    bool decodeLine(std::string_view line, OnLine& onLine, OnData& onData) {
        if (!onLine(line))
            return false;
        if (atStart_) {
            atStart_ = false;
            if (line.starts_with(byteOrderMark))
                line.remove_prefix(byteOrderMark.size());
        }
        if (line.empty())
            return dispatch(onData);
        if (line.front() == ':' || !(line.starts_with("data:") || line == "data"))
            return true;
        if (hasData_)
            data_ += '\n';
        const std::size_t from = data_.size();
        data_.append(dataValue(line));
        hasData_ = true;
        return !becameWhole(from) || dispatch(onData);
    }

    // Whether the data, grown from byte `from` on, is now one whole JSON value or "[DONE]". Each byte is
    // scanned once, for the depth of brackets outside strings, and the whole text is parsed only when the
    // outermost bracket closes (a scalar: on its first line), so an event of many lines costs no more
    // than its bytes.
    bool becameWhole(std::size_t from);

    template <typename OnData> bool dispatch(OnData& onData) {
        if (!hasData_)
            return true;
        hasData_ = false;
        shape_ = {};
        const bool keepGoing = onData(std::string_view(data_));
        data_.clear();
        return keepGoing;
    }

    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

    std::size_t lineLimit_;
    // The start of a line whose end has not arrived.
    std::string pending_;
    // The data of the event being read.
    std::string data_;
    bool hasData_ = false;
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

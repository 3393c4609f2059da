#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kestrune {

// Cuts a byte stream, fed in pieces of any size, into lines: split on LF, one trailing CR stripped.
// A line may span any number of pieces; one longer than the limit (counted before the CR is stripped)
// ends the input with `tooLong`, so a server can never make the reader grow without bound.
class LineSplitter {
  public:
    static constexpr std::size_t defaultLineLimit = 8 * 1024 * 1024;

    enum class Result {
        more,    // every complete line was handed over; feed the next piece
        stopped, // the line handler asked to stop
        tooLong, // a line exceeded the limit
    };

    explicit LineSplitter(std::size_t lineLimit = defaultLineLimit) : lineLimit_(lineLimit) {}

    // onLine(std::string_view line) -> bool: false stops. The view is valid only during the call.
    template <typename OnLine> Result feed(std::string_view bytes, OnLine&& onLine) {
        while (!bytes.empty()) {
            const void* found = std::memchr(bytes.data(), '\n', bytes.size());
            auto length = found == nullptr
                              ? bytes.size()
                              : static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
            if (pending_.size() + length > lineLimit_) {
                pending_.clear();
                return Result::tooLong;
            }
            if (found == nullptr) {
                pending_.append(bytes);
                return Result::more;
            }
            bool keepGoing = true;
            if (pending_.empty()) {
                keepGoing = deliver(bytes.substr(0, length), onLine);
            } else {
                pending_.append(bytes.substr(0, length));
                keepGoing = deliver(pending_, onLine);
                pending_.clear();
            }
            bytes.remove_prefix(length + 1);
            if (!keepGoing) {
                return Result::stopped;
            }
        }
        return Result::more;
    }

    // The end of the input: a last line without a terminator is handed over too.
    template <typename OnLine> Result finish(OnLine&& onLine) {
        if (pending_.empty()) {
            return Result::more;
        }
        std::string last;
        last.swap(pending_);
        return deliver(last, onLine) ? Result::more : Result::stopped;
    }

  private:
    template <typename OnLine> static bool deliver(std::string_view line, OnLine& onLine) {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        return onLine(line);
    }

    std::size_t lineLimit_;
    std::string pending_;
};

} // namespace kestrune

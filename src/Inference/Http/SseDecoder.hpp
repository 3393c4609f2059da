#pragma once

#include "Support/LineSplitter.hpp"

#include <cstddef>
#include <string_view>

namespace kestrune {

// Server-sent events, reduced to what the model API uses: the payload of every "data:" line (case-
// sensitive prefix, spaces and tabs trimmed from both ends). Blank lines, comments and the other fields
// (event, id, retry) carry nothing the client reads. Bytes in, payloads out; no socket needed.
class SseDecoder {
  public:
    using Result = LineSplitter::Result;

    explicit SseDecoder(std::size_t lineLimit = LineSplitter::defaultLineLimit) : lines_(lineLimit) {}

    // onLine(std::string_view line) -> bool runs for every line before it is decoded (the client checks
    // for cancellation there); onData(std::string_view payload) -> bool for each data line. Either
    // returning false stops.
    template <typename OnLine, typename OnData>
    Result feed(std::string_view bytes, OnLine&& onLine, OnData&& onData) {
        return lines_.feed(bytes, [&](std::string_view line) { return decodeLine(line, onLine, onData); });
    }

    template <typename OnLine, typename OnData> Result finish(OnLine&& onLine, OnData&& onData) {
        return lines_.finish([&](std::string_view line) { return decodeLine(line, onLine, onData); });
    }

  private:
    // What follows "data:", without the spaces and tabs at either end.
    static std::string_view dataPayload(std::string_view dataLine);

    template <typename OnLine, typename OnData>
    static bool decodeLine(std::string_view line, OnLine& onLine, OnData& onData) {
        if (!onLine(line)) {
            return false;
        }
        if (!line.starts_with("data:")) {
            return true;
        }
        return onData(dataPayload(line));
    }

    LineSplitter lines_;
};

} // namespace kestrune

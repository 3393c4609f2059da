#pragma once

#include "Inference/Http/SampleReplyParser.hpp"
#include "Inference/Http/SseDecoder.hpp"
#include "Inference/InferenceBackend.hpp"
#include "Support/LineSplitter.hpp"

#include <stop_token>
#include <string>
#include <string_view>

namespace kestrune {

// One response of the model API, fed as it arrives: a success is decoded into events on the spot; an
// error status collects just enough of its body for the message. Handlers never throw (they run inside
// the HTTP stack); the outcome is read afterwards with finish().
class SamplerReply {
  public:
    SamplerReply(StreamContinuation<SampleEvent>& events, std::stop_token stop);

    void onResponse(int status);
    // False ends the transfer.
    bool onData(std::string_view chunk);

    // After the transfer: returns normally when the reply was a complete success, or when the consumer
    // went away; true when the server refused the token (401). Throws the SamplerError the stream ends
    // with.
    bool finish();

  private:
    enum class Mode { none, discard, collect, events };

    bool collectLine(std::string_view line);
    void finishEvents();
    [[noreturn]] void failWithStatus();

    StreamContinuation<SampleEvent>& events_;
    std::stop_token stop_;
    int status_ = 0;
    Mode mode_ = Mode::none;

    // Error statuses: the body's lines joined without separators, up to just past the limit.
    LineSplitter errorLines_;
    std::string errorText_;
    std::size_t errorLimit_ = 0;
    bool errorComplete_ = false;

    SseDecoder decoder_;
    SampleReplyParser parser_;
    // "[DONE]" or the server's error object: the rest of the body is not read.
    bool replyEnded_ = false;
    bool consumerGone_ = false;
    bool cancelledBetweenLines_ = false;
    bool lineTooLong_ = false;
};

} // namespace kestrune

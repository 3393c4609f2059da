#pragma once

#include "Inference/Http/SampleReplyParser.hpp"
#include "Inference/Http/SseDecoder.hpp"
#include "Inference/InferenceBackend.hpp"
#include "Support/Http.hpp"
#include "Support/LineSplitter.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// One response of the model API, fed as it arrives: a success is decoded into events on the spot; an
// error status collects just enough of its body for the message. Handlers never throw (they run inside
// the HTTP stack); the outcome is read afterwards with finish().
//
// A success is told apart by its first bytes, whatever its content type says: a body that opens with
// "{" is one whole JSON reply (a server that does not stream, or one sending its error under a success
// status), read at its end; anything else is server-sent events.
class SamplerReply {
  public:
    // `ownServer`: the base of a server other than the vendor's, named (in its shown form) in the text of
    // its errors; none for the vendor's own.
    SamplerReply(StreamContinuation<SampleEvent>& events, std::stop_token stop,
                 std::optional<std::string> ownServer = std::nullopt);

    // `headers`: where a redirect points and when a refused request may be tried again are read from them.
    void onResponse(int status, const std::vector<HttpHeader>& headers = {});
    // False ends the transfer.
    bool onData(std::string_view chunk);

    // After the transfer: returns normally when the reply was a complete success, or when the consumer
    // went away; true when the server refused the token (401). Throws the SamplerError the stream ends
    // with.
    bool finish();

    // After a transfer that broke off (a reset, a body cut before its end, silence): whether the reply's
    // end had been read by then. finish() then reads the reply as ended there, so an answer that was
    // complete is not lost to what became of the connection after it.
    bool endedBeforeTheBreak();

    // The server's own words for a refusal it explained, if it gave some.
    std::optional<std::string> serverWords() const;

  private:
    enum class Mode { none, discard, collect, undecided, events, wholeBody, webPage };

    bool collectLine(std::string_view line);
    // Undecided: holds the opening bytes until one tells the form of the body.
    bool decideForm(std::string_view chunk);
    bool feedEvents(std::string_view chunk);
    bool collectWholeBody(std::string_view chunk);
    // The parser's failure, else the reply it found unfinished, thrown as the reply's error.
    void throwParserOutcome() const;
    // Hands over an event the body ended in without its blank line, once.
    void readLastEvent();
    void finishEvents();
    void finishWholeBody();
    [[noreturn]] void failWithStatus();
    // "The server at <base>" for an own server, "The model service" for the vendor's.
    std::string serverName() const;
    // What an error page's status means, naming the server: a page says nothing of its own.
    std::string errorPageWords() const;
    // When a refused request may be tried again, as the server's "Retry-After" says.
    std::string retryAdvice() const;

    StreamContinuation<SampleEvent>& events_;
    std::stop_token stop_;
    std::optional<std::string> ownServer_;
    int status_ = 0;
    Mode mode_ = Mode::none;
    // From the error status's headers: "Location" and "Retry-After".
    std::optional<std::string> location_;
    std::optional<std::string> retryAfter_;

    // Error statuses: the body's lines joined without separators, up to just past the limit.
    LineSplitter errorLines_;
    std::string errorText_;
    std::size_t errorLimit_ = 0;
    bool errorComplete_ = false;

    // The opening bytes while undecided; then the whole body, for a whole JSON reply.
    std::string body_;
    SseDecoder decoder_;
    SampleReplyParser parser_;
    // "[DONE]" or the server's error object: the rest of the body is not read.
    bool replyEnded_ = false;
    bool lastEventRead_ = false;
    bool consumerGone_ = false;
    bool cancelledBetweenLines_ = false;
    bool lineTooLong_ = false;
};

} // namespace kestrune

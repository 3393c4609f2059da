#include "Inference/Http/SamplerReply.hpp"

#include "Inference/Http/SamplerClient.hpp"
#include "Model/Vendor/ClientIdentity.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

bool isHtmlPage(std::string_view text) {
    auto start = lowercased(trimmed(text));
    return start.starts_with("<!doctype") || start.starts_with("<html");
}

bool exceedsCharacters(const std::string& text, std::size_t limit) {
    // Bytes bound characters from above, so most lines need no counting.
    return text.size() > limit && graphemeCount(text) > limit;
}

} // namespace

SamplerReply::SamplerReply(StreamContinuation<SampleEvent>& events, std::stop_token stop)
    : events_(events), stop_(std::move(stop)), parser_([this](SampleEvent event) {
          if (!consumerGone_ && !events_.yield(std::move(event))) {
              consumerGone_ = true;
          }
      }) {}

void SamplerReply::onResponse(int status) {
    status_ = status;
    if (isSuccessStatus(status)) {
        mode_ = Mode::events;
    } else if (status == 401 || status == 502 || status == 503 || status == 504) {
        mode_ = Mode::discard;
    } else {
        mode_ = Mode::collect;
        errorLimit_ = status == 426 ? 800 : 2000;
    }
}

bool SamplerReply::collectLine(std::string_view line) {
    errorText_.append(line);
    if (exceedsCharacters(errorText_, errorLimit_)) {
        errorComplete_ = true;
        return false;
    }
    return true;
}

bool SamplerReply::onData(std::string_view chunk) {
    switch (mode_) {
    case Mode::none:
    case Mode::discard:
        return false;
    case Mode::collect: {
        auto result = errorLines_.feed(chunk, [this](std::string_view line) { return collectLine(line); });
        lineTooLong_ = result == LineSplitter::Result::tooLong;
        return result == LineSplitter::Result::more;
    }
    case Mode::events: {
        auto result = decoder_.feed(
            chunk,
            [this](std::string_view) {
                cancelledBetweenLines_ = stop_.stop_requested();
                return !cancelledBetweenLines_ && !consumerGone_;
            },
            [this](std::string_view payload) {
                replyEnded_ = !parser_.handlePayload(payload);
                return !replyEnded_ && !consumerGone_;
            });
        lineTooLong_ = result == SseDecoder::Result::tooLong;
        return result == SseDecoder::Result::more;
    }
    }
    return false;
}

bool SamplerReply::finish() {
    if (lineTooLong_) {
        throw SamplerError::brokenReply(std::string(SamplerClient::lineTooLongMessage));
    }
    switch (mode_) {
    case Mode::none:
        throw SamplerError::emptyResponse();
    case Mode::discard:
        if (status_ == 401) {
            return true;
        }
        failWithStatus();
    case Mode::collect:
        if (!errorComplete_) {
            errorLines_.finish([this](std::string_view line) { return collectLine(line); });
        }
        failWithStatus();
    case Mode::events:
        finishEvents();
        return false;
    }
    return false;
}

void SamplerReply::finishEvents() {
    if (consumerGone_) {
        return;
    }
    if (cancelledBetweenLines_) {
        throw SamplerError::cancelled();
    }
    if (!replyEnded_) {
        decoder_.finish([this](std::string_view) { return !replyEnded_; },
                        [this](std::string_view payload) {
                            replyEnded_ = !parser_.handlePayload(payload);
                            return !replyEnded_;
                        });
    }
    if (consumerGone_) {
        return;
    }
    if (const auto& failure = parser_.failure()) {
        throw *failure;
    }
    if (auto reason = parser_.incompleteReason()) {
        throw SamplerError::brokenReply(*reason);
    }
}

void SamplerReply::failWithStatus() {
    if (status_ == 426) {
        throw SamplerError::http(426, "Server rejected client version. Sent x-zori-client-version=" +
                                          std::string(clientVersion) + ". " + errorText_);
    }
    if (status_ == 502 || status_ == 503 || status_ == 504) {
        throw SamplerError::http(status_, "vEZ gateway unavailable (" + std::to_string(status_) +
                                              "). Try again in a moment.");
    }
    if (isHtmlPage(errorText_)) {
        throw SamplerError::http(status_, "Upstream error (HTML response). Try again.");
    }
    if (auto message = serverErrorMessage(errorText_)) {
        throw SamplerError::http(status_, errorText_, *message);
    }
    throw SamplerError::http(status_, errorText_);
}

} // namespace kestrune

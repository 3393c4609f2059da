#include "Inference/Demo/DemoInferenceBackend.hpp"

#include "Inference/Demo/DemoReplies.hpp"
#include "Support/Text.hpp"

namespace kestrune {

DemoInferenceBackend::DemoInferenceBackend(InferenceProviderKind kind, std::shared_ptr<Clock> clock)
    : kind_(kind), clock_(std::move(clock)) {}

SampleStream DemoInferenceBackend::stream(SampleRequest request) {
    auto [stream, events] = makeStream<SampleEvent>();
    producers_.start(
        events->stopToken(), [clock = clock_, events = events,
                              reply = DemoReplies::reply(request.messages)](std::stop_token stop) {
            auto outcome =
                play(reply, *clock, stop, [&events](SampleEvent event) { events->yield(std::move(event)); });
            if (outcome == Outcome::finished) {
                events->finish();
            } else {
                events->fail(std::make_exception_ptr(SamplerError::cancelled()));
            }
        });
    return std::move(stream);
}

std::vector<std::string> DemoInferenceBackend::chunks(std::string_view text, std::size_t length) {
    // Cut the cleaned copy: a prefix of it is exactly as long as what it takes off, which is not true of
    // the raw text when that holds an invalid byte.
    std::string clean = sanitizeUtf8(text);
    if (clean.empty() || length == 0) {
        return {clean};
    }
    std::vector<std::string> pieces;
    std::string_view rest = clean;
    while (!rest.empty()) {
        auto piece = graphemePrefix(rest, length);
        rest.remove_prefix(piece.size());
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

DemoInferenceBackend::Outcome DemoInferenceBackend::play(const std::string& reply, Clock& clock,
                                                         std::stop_token stop,
                                                         const std::function<void(SampleEvent)>& emit) {
    for (auto& piece : chunks(reply, pieceLength)) {
        if (stop.stop_requested()) {
            return Outcome::cancelled;
        }
        emit(SampleEvent::textDelta(std::move(piece)));
        // A pause cut short by a stop is not an error; the check before the next piece decides.
        clock.sleepFor(pause, stop);
    }
    emit(SampleEvent::finished("stop"));
    return Outcome::finished;
}

} // namespace kestrune

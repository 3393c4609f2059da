#pragma once

#include "Inference/InferenceBackend.hpp"
#include "Support/Clock.hpp"
#include "Support/ProducerThreads.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Answers every request of demo mode with a scripted reply, streamed in small pieces at a steady pace
// so the interface behaves as with a live model.
class DemoInferenceBackend : public InferenceBackend {
  public:
    static constexpr std::size_t pieceLength = 12;
    static constexpr std::chrono::milliseconds pause{18};

    enum class Outcome { finished, cancelled };

    explicit DemoInferenceBackend(InferenceProviderKind kind, std::shared_ptr<Clock> clock = systemClock());

    InferenceProviderKind kind() const override { return kind_; }
    SampleStream stream(SampleRequest request) override;

    // Consecutive pieces of `length` characters that together give the text back, each invalid byte
    // sequence replaced by U+FFFD; the whole text as one piece when it is empty or the length is zero.
    static std::vector<std::string> chunks(std::string_view text, std::size_t length);

    // The producer's work: each piece, then a pause; a stop noticed before a piece ends it as cancelled,
    // while one during the last pause still lets it finish.
    static Outcome play(const std::string& reply, Clock& clock, std::stop_token stop,
                        const std::function<void(SampleEvent)>& emit);

  private:
    InferenceProviderKind kind_;
    std::shared_ptr<Clock> clock_;
    ProducerThreads producers_;
};

} // namespace kestrune

#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrune {

// A decoder failed: a model that would not load, audio it could not take. The text says which.
struct SpeechDecoderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns one utterance of 16 kHz mono speech into text, a piece at a time. One thread at a time.
class SpeechDecoder {
  public:
    virtual ~SpeechDecoder() = default;
    // Drops the utterance in progress; the next `feed` begins a new one.
    virtual void reset() = 0;
    // Takes the next samples of the utterance. Throws SpeechDecoderError.
    virtual void feed(const std::int16_t* samples, std::size_t count) = 0;
    // The best text so far; empty while nothing was recognised.
    virtual std::string hypothesis() = 0;
    // Ends the utterance and returns its text (empty when nothing was heard).
    virtual std::string finish() = 0;
};

} // namespace kestrune

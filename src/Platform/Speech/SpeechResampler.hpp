#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrune {

// Streams mono audio of any rate into the 16-bit, 16 kHz samples a speech decoder reads. Going down,
// each output sample is the mean of the source samples of its own output period (a box filter: the
// microphone's hiss above 8 kHz would otherwise fold into the speech band); going up, neighbours are
// interpolated. The position carries over from one buffer to the next, so buffers of any length join
// without a seam or a drift in rate.
class SpeechResampler {
  public:
    static constexpr double outputRate = 16000;

    // Appends the converted samples to `output`. A change of `sourceRate` starts over.
    void push(const float* samples, std::size_t count, double sourceRate, std::vector<std::int16_t>& output);
    void reset();

  private:
    double sourceRate_ = 0;
    // Source samples not yet consumed, and where the next output sample begins within them.
    std::vector<float> pending_;
    double position_ = 0;
};

} // namespace kestrune

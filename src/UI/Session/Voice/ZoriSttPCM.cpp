/*
 * Converts microphone floats to wire samples in one pass: each output index picks a source frame,
 * whose channels are averaged, clipped and written low byte first.
 */
#include "UI/Session/Voice/ZoriSttPCM.hpp"

#include <algorithm>
#include <cstdint>

namespace kestrune::ZoriSttPCM {

std::string convert(const float* samples, int frameCount, int channelCount, double sourceRate,
                    double targetRate) {
    if (samples == nullptr || frameCount <= 0 || channelCount <= 0 || !(sourceRate > 0)) {
        return {};
    }
    const double ratio = sourceRate / targetRate;
    // From 48000 to 16000 Hz the ratio is 3, so 480 frames give 160 samples (320 bytes) taken from
    // frames 0, 3, 6 and so on. Two frames would give 0, which is raised to 1.
    const auto outputCount = std::max<long long>(1, static_cast<long long>(frameCount / ratio));
    std::string pcm(static_cast<std::size_t>(outputCount) * 2, '\0');
    for (long long i = 0; i < outputCount; ++i) {
        const auto frame =
            std::min<long long>(static_cast<long long>(static_cast<double>(i) * ratio), frameCount - 1);
        const float* values = samples + frame * channelCount;
        double sum = 0;
        for (int channel = 0; channel < channelCount; ++channel) {
            sum += values[channel];
        }
        const double v = sum / channelCount;
        std::int16_t sample;
        // Written as a negation because every comparison with NaN is false, so NaN lands here and
        // not in the integer cast.
        if (!(v < 1.0)) {
            sample = 32767;
        } else if (v <= -1.0) {
            sample = -32767;
        } else {
            sample = static_cast<std::int16_t>(v * 32767.0);
        }
        const auto bits = static_cast<std::uint16_t>(sample);
        pcm[static_cast<std::size_t>(i) * 2] = static_cast<char>(bits & 0xff);
        pcm[static_cast<std::size_t>(i) * 2 + 1] = static_cast<char>(bits >> 8);
    }
    return pcm;
}

} // namespace kestrune::ZoriSttPCM

#include "Platform/Speech/SpeechResampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace kestrune;

namespace {

std::vector<float> tone(double frequency, double rate, std::size_t count, double amplitude = 0.5) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate));
    }
    return samples;
}

double peak(const std::vector<std::int16_t>& samples) {
    double top = 0;
    for (std::size_t i = samples.size() / 4; i < samples.size(); ++i) {
        top = std::max(top, std::abs(samples[i] / 32767.0));
    }
    return top;
}

} // namespace

// Buffers of the microphone's size, at the rates devices offer: one second in is one second out,
// with no sample lost or doubled where buffers meet.
TEST(SpeechResampler, KeepsTheRateAcrossBuffersOfAnyLength) {
    for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0}) {
        SpeechResampler resampler;
        std::vector<std::int16_t> output;
        const auto second = tone(440, rate, static_cast<std::size_t>(rate) * 3);
        for (std::size_t at = 0; at < second.size(); at += 1024) {
            resampler.push(second.data() + at, std::min<std::size_t>(1024, second.size() - at), rate, output);
        }
        EXPECT_NEAR(static_cast<double>(output.size()), 48000.0, 2.0) << rate;
        EXPECT_NEAR(peak(output), 0.5, 0.03) << rate;
    }
}

TEST(SpeechResampler, SoftensNoiseAboveTheSpeechBandAndClipsAtFullScale) {
    SpeechResampler resampler;
    std::vector<std::int16_t> output;
    // 20 kHz hiss at 48 kHz would fold onto 4 kHz if samples were only picked.
    const auto hiss = tone(20000, 48000, 48000);
    resampler.push(hiss.data(), hiss.size(), 48000, output);
    EXPECT_LT(peak(output), 0.5 * 0.3);

    output.clear();
    resampler.reset();
    const std::vector<float> loud = {1.5f, 1.5f, 1.5f, -1.5f, -1.5f, -1.5f, NAN, NAN, NAN};
    resampler.push(loud.data(), loud.size(), 48000, output);
    EXPECT_EQ(output, (std::vector<std::int16_t>{32767, -32767, 32767}));
}

/*
 * Pushes raw sample bytes into an AudioFrameSlicer and checks the float buffers it hands to the
 * callback. Bytes that do not fill a buffer stay in the slicer until a later push completes it, so
 * the tests look at what has come out and at what is still held back. Received collects a copy of
 * every buffer for comparison after the push.
 */
#include "UI/Session/Voice/AudioFrameSlicer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace kestrune;

namespace {

struct Received {
    std::vector<std::vector<float>> buffers;
    // The callback holds a pointer to this object, so it must not outlive it.
    std::function<void(const AudioBuffer&)> sink() {
        return [this](const AudioBuffer& buffer) {
            EXPECT_EQ(buffer.sampleRate, 44100);
            // Samples are interleaved, so a buffer holds frames times channels floats.
            buffers.emplace_back(buffer.samples, buffer.samples + buffer.frameCount * buffer.channelCount);
        };
    }
};

} // namespace

TEST(AudioFrameSlicer, ScalesShortSamplesAndCutsReadsIntoWholeBuffers) {
    // Stereo 16-bit, buffers of 2 frames (8 bytes); the reads end inside frames and inside a sample.
    AudioFrameSlicer slicer(AudioFrameSlicer::SampleFormat::int16, 2, 44100, 2);
    const std::vector<std::int16_t> samples = {-32768, 32767, 16384, 0, -16384, 1, 2, 3, 4};
    std::string bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    Received received;
    // The cuts add up to the 18 bytes of nine samples. After the pushes 3, 7, 13 and 18 bytes are
    // in: the third completes the first 8-byte buffer, the fourth the second, and 2 bytes are left
    // over.
    for (std::size_t cut : {3u, 4u, 6u, 5u}) {
        slicer.push(bytes.data(), cut, received.sink());
        bytes.erase(0, cut);
    }
    ASSERT_EQ(received.buffers.size(), 2u);
    // Samples are divided by 32768, so the lowest value gives exactly -1 and the highest stays
    // just below 1.
    EXPECT_EQ(received.buffers[0], (std::vector<float>{-1.0f, 32767 / 32768.0f, 0.5f, 0.0f}));
    EXPECT_EQ(received.buffers[1], (std::vector<float>{-0.5f, 1 / 32768.0f, 2 / 32768.0f, 3 / 32768.0f}));
    // The ninth sample waited; it opens the next buffer.
    const std::vector<std::int16_t> rest = {5, 6, 7};
    // These 6 bytes and the 2 held back make exactly one more buffer.
    slicer.push(reinterpret_cast<const char*>(rest.data()), 6, received.sink());
    ASSERT_EQ(received.buffers.size(), 3u);
    EXPECT_EQ(received.buffers[2][0], 4 / 32768.0f);
}

TEST(AudioFrameSlicer, PassesFloatSamplesUnchanged) {
    AudioFrameSlicer slicer(AudioFrameSlicer::SampleFormat::float32, 1, 44100, 3);
    // Values beyond -1 to 1 are not clamped. The fourth sample starts a second buffer of three and
    // is not delivered.
    const std::vector<float> samples = {0.25f, -1.5f, NAN, 7.0f};
    Received received;
    slicer.push(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float),
                received.sink());
    ASSERT_EQ(received.buffers.size(), 1u);
    EXPECT_EQ(received.buffers[0][0], 0.25f);
    EXPECT_EQ(received.buffers[0][1], -1.5f);
    // NaN compares unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(received.buffers[0][2]));
}

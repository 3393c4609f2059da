/*
 * Checks a converter that turns interleaved float audio into mono 16-bit PCM bytes. One test gives
 * each frame its own value, so that an output sample reveals which frame it came from. Another
 * converts single frames at equal rates, which leaves only averaging, clipping and scaling to see.
 * The last passes arguments that must give an empty result.
 */
#include "UI/Session/Voice/ZoriSttPCM.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace kestrune;

namespace {

std::vector<std::int16_t> samplesOf(const std::string& pcm) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        // Going through unsigned char stops sign extension: a low byte of 0xff would otherwise
        // become -1 and swamp the high byte in the OR.
        const auto low = static_cast<unsigned char>(pcm[i]);
        const auto high = static_cast<unsigned char>(pcm[i + 1]);
        samples.push_back(static_cast<std::int16_t>(low | (high << 8)));
    }
    return samples;
}

// Frame i holds i / 10000 in every channel, so each output sample names its source frame.
std::vector<float> numberedFrames(int frames, int channels) {
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples.push_back(static_cast<float>(i) / 10000.0f);
        }
    }
    return samples;
}

// Truncates as the expected output does: frame 3 gives 9.83, so 9. Neighbouring frames lie about
// 3.28 apart and stay distinct.
std::int16_t numbered(int frame) {
    return static_cast<std::int16_t>(frame / 10000.0f * 32767.0);
}

} // namespace

TEST(ZoriSttPCM, ResamplesByTakingTheNearestEarlierFrame) {
    struct Case {
        int frames;
        int channels;
        double sourceRate;
        std::size_t count;
        std::vector<int> firstSourceFrames;
    };
    // Sample i comes from frame i * sourceRate / 16000, rounded down: at 44100, sample 2 falls at
    // 5.51 and takes frame 5. The count rounds down too, 1024 frames giving 371.
    const std::vector<Case> cases = {
        {1024, 1, 48000, 341, {0, 3, 6, 9}},
        {10, 1, 8000, 20, {0, 0, 1, 1, 2, 2}},
        {1024, 2, 44100, 371, {0, 2, 5, 8, 11}},
        {1024, 1, 16000, 1024, {0, 1, 2, 3}},
        // Fewer frames than one output period still give one sample.
        {2, 1, 48000, 1, {0}},
    };
    for (const Case& c : cases) {
        const auto frames = numberedFrames(c.frames, c.channels);
        const std::string pcm = ZoriSttPCM::convert(frames.data(), c.frames, c.channels, c.sourceRate, 16000);
        // Must be fatal, since the indexing and back() below need a non-empty result.
        ASSERT_EQ(pcm.size(), c.count * 2) << c.frames << " frames at " << c.sourceRate;
        const auto samples = samplesOf(pcm);
        for (std::size_t i = 0; i < c.firstSourceFrames.size(); ++i) {
            EXPECT_EQ(samples[i], numbered(c.firstSourceFrames[i])) << c.sourceRate << " sample " << i;
        }
        EXPECT_EQ(samples.back(),
                  numbered(std::min(c.frames - 1, static_cast<int>((c.count - 1) * c.sourceRate / 16000))));
    }
}

TEST(ZoriSttPCM, ScalesClipsAndAveragesSamples) {
    struct Case {
        std::vector<float> frame;
        std::int16_t expected;
    };
    // Scaling is by 32767 and truncates toward zero, so -0.5 gives -16383, not -16384. Channels
    // are averaged first: 0.5 and -0.25 make 0.125, which scales to 4095.
    const std::vector<Case> cases = {
        {{-1.0f}, -32767},
        {{-3.0f}, -32767},
        {{1.0f}, 32767},
        {{2.0f}, 32767},
        {{0.5f}, 16383},
        {{-0.5f}, -16383},
        {{NAN}, 32767},
        {{0.0f}, 0},
        {{0.5f, -0.25f}, 4095},
        {{1.0f, -1.0f}, 0},
        {{1.0f, 1.0f, 1.0f}, 32767},
    };
    for (const Case& c : cases) {
        const auto pcm =
            ZoriSttPCM::convert(c.frame.data(), 1, static_cast<int>(c.frame.size()), 16000, 16000);
        ASSERT_EQ(pcm.size(), 2u);
        EXPECT_EQ(samplesOf(pcm)[0], c.expected) << c.frame[0];
    }
    // Little-endian on the wire.
    const float half = 0.5f;
    EXPECT_EQ(ZoriSttPCM::convert(&half, 1, 1, 16000, 16000), std::string("\xff\x3f", 2));
}

TEST(ZoriSttPCM, GivesNothingWithoutFramesChannelsOrRate) {
    // Real, non-silent frames, so an empty result can only come from the one bad argument in each
    // call.
    const std::vector<float> frames(64, 0.25f);
    EXPECT_EQ(ZoriSttPCM::convert(frames.data(), 0, 1, 48000, 16000), "");
    EXPECT_EQ(ZoriSttPCM::convert(frames.data(), -4, 1, 48000, 16000), "");
    EXPECT_EQ(ZoriSttPCM::convert(frames.data(), 64, 0, 48000, 16000), "");
    EXPECT_EQ(ZoriSttPCM::convert(frames.data(), 64, 1, 0, 16000), "");
    EXPECT_EQ(ZoriSttPCM::convert(frames.data(), 64, 1, -8000, 16000), "");
}

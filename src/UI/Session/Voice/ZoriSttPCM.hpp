#pragma once

#include <string>

namespace kestrune {

// The speech-to-text wire's samples: signed 16-bit little-endian, one channel.
namespace ZoriSttPCM {

// Interleaved float frames to the wire's samples at `targetRate`: each frame's channels averaged,
// resampled by taking the nearest earlier frame (no filtering), clipped to ±32767 (not -32768; NaN
// counts as full scale). Empty without frames, channels or a positive source rate.
std::string convert(const float* samples, int frameCount, int channelCount, double sourceRate,
                    double targetRate);

} // namespace ZoriSttPCM

} // namespace kestrune

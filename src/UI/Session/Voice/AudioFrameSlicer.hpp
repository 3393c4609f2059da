#pragma once

#include "UI/Session/Voice/VoiceDevices.hpp"

#include <cstddef>
#include <functional>
#include <vector>

namespace kestrune {

// Cuts a capture device's byte stream into float buffers of a fixed number of frames. A read may end
// anywhere, even inside a sample: the rest waits for the next one.
class AudioFrameSlicer {
  public:
    enum class SampleFormat { float32, int16 };

    AudioFrameSlicer(SampleFormat format, int channelCount, double sampleRate, int framesPerBuffer = 1024);

    // Calls `onBuffer` once per full buffer in `bytes` and what waited before them. 16-bit samples are
    // scaled to [-1, 1).
    void push(const char* bytes, std::size_t size, const std::function<void(const AudioBuffer&)>& onBuffer);

  private:
    SampleFormat format_;
    int channelCount_;
    double sampleRate_;
    int framesPerBuffer_;
    std::size_t bufferBytes_;
    std::vector<char> waiting_;
    std::vector<float> samples_;
};

} // namespace kestrune

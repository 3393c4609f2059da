/*
 * Collects raw sample bytes until a full buffer is present, converts them to floats and hands the
 * buffer to the caller's callback, keeping the remainder for the next push.
 */
#include "UI/Session/Voice/AudioFrameSlicer.hpp"

#include <cstdint>
#include <cstring>

namespace kestrune {

AudioFrameSlicer::AudioFrameSlicer(SampleFormat format, int channelCount, double sampleRate,
                                   int framesPerBuffer)
    : format_(format), channelCount_(channelCount), sampleRate_(sampleRate),
      framesPerBuffer_(framesPerBuffer),
      bufferBytes_(static_cast<std::size_t>(framesPerBuffer) * static_cast<std::size_t>(channelCount) *
                   (format == SampleFormat::float32 ? sizeof(float) : sizeof(std::int16_t))),
      samples_(static_cast<std::size_t>(framesPerBuffer) * static_cast<std::size_t>(channelCount)) {}

void AudioFrameSlicer::push(const char* bytes, std::size_t size,
                            const std::function<void(const AudioBuffer&)>& onBuffer) {
    waiting_.insert(waiting_.end(), bytes, bytes + size);
    std::size_t offset = 0;
    // With 1024 stereo 16-bit frames a buffer is 4096 bytes, so 5000 waiting bytes give one buffer
    // and leave 904.
    for (; waiting_.size() - offset >= bufferBytes_; offset += bufferBytes_) {
        const char* source = waiting_.data() + offset;
        if (format_ == SampleFormat::float32) {
            std::memcpy(samples_.data(), source, bufferBytes_);
        } else {
            for (std::size_t i = 0; i < samples_.size(); ++i) {
                std::int16_t value;
                // Copied out byte by byte because the source need not be aligned for a 16-bit
                // read.
                std::memcpy(&value, source + i * sizeof value, sizeof value);
                // -32768 becomes -1.0 and 32767 about 0.99997.
                samples_[i] = static_cast<float>(value) / 32768.0f;
            }
        }
        // The samples are overwritten by the next buffer, so a callback must copy what it wants to
        // keep.
        onBuffer(AudioBuffer{samples_.data(), framesPerBuffer_, channelCount_, sampleRate_});
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace kestrune

/*
 * Converts float buffers to 16-bit samples, appending them to the caller's vector. push queues the
 * input in pending_, emits the output samples it has enough input for, then drops what was used
 * and makes position_ relative to the remainder.
 */
#include "Platform/Speech/SpeechResampler.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

std::int16_t toSample(double value) {
    // Written as a negation so that NaN lands here too and never reaches the cast, which would be
    // undefined for it.
    if (!(value < 1.0)) {
        return 32767;
    }
    if (value <= -1.0) {
        return -32767;
    }
    return static_cast<std::int16_t>(value * 32767.0);
}

} // namespace

void SpeechResampler::reset() {
    pending_.clear();
    position_ = 0;
    sourceRate_ = 0;
}

void SpeechResampler::push(const float* samples, std::size_t count, double sourceRate,
                           std::vector<std::int16_t>& output) {
    if (!(sourceRate > 0) || !std::isfinite(sourceRate)) {
        return;
    }
    if (sourceRate != sourceRate_) {
        reset();
        sourceRate_ = sourceRate;
    }
    pending_.insert(pending_.end(), samples, samples + count);
    const double step = sourceRate / outputRate;
    const double available = static_cast<double>(pending_.size());
    if (step >= 1.0) {
        // At 48000 Hz the step is 3: seven pending samples give two means, and one sample waits
        // for the next buffer.
        while (position_ + step <= available) {
            const auto first = static_cast<std::size_t>(position_);
            const auto end = std::max(first + 1, static_cast<std::size_t>(position_ + step));
            double sum = 0;
            for (std::size_t i = first; i < end; ++i) {
                sum += pending_[i];
            }
            output.push_back(toSample(sum / static_cast<double>(end - first)));
            position_ += step;
        }
    } else {
        // Interpolation needs the right-hand neighbour, so the last sample stays pending. At 8000
        // Hz, three samples give outputs at 0, 0.5, 1 and 1.5.
        while (position_ + 1.0 < available) {
            const auto index = static_cast<std::size_t>(position_);
            const double fraction = position_ - static_cast<double>(index);
            output.push_back(toSample(pending_[index] * (1.0 - fraction) + pending_[index + 1] * fraction));
            position_ += step;
        }
    }
    const auto consumed = static_cast<std::size_t>(position_);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed));
    position_ -= static_cast<double>(consumed);
}

} // namespace kestrune

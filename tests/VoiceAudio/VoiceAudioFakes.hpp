#pragma once

#include "UI/Session/Voice/VoiceDevices.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune::testkit {

// A speech-to-text sink that holds every send until the test completes it, from any thread.
class HeldSink : public SttAudioSink {
  public:
    void sendAudio(std::string pcm, std::function<void(bool sent)> done) override {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(pcm));
        waiting_.push_back(std::move(done));
        mostWaiting_ = std::max(mostWaiting_, waiting_.size());
    }
    // Completes the oldest send; false when none waits.
    bool complete(bool sent = true) {
        std::function<void(bool)> done;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                return false;
            }
            done = std::move(waiting_.front());
            waiting_.pop_front();
        }
        done(sent);
        return true;
    }
    std::vector<std::string> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_.size();
    }
    // The most sends ever out at once.
    std::size_t mostWaiting() const {
        std::lock_guard lock(mutex_);
        return mostWaiting_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::deque<std::function<void(bool)>> waiting_;
    std::size_t mostWaiting_ = 0;
};

// A local recogniser that only records the buffers it is given.
class RecordingRecognizer : public LocalSpeechRecognizer {
  public:
    struct Seen {
        int frameCount;
        int channelCount;
        double sampleRate;
        float first;
    };
    bool isAvailable(const std::string&) const override { return true; }
    void start(const std::string&, Callbacks, std::function<void(const std::string&)> started) override {
        started({});
    }
    void append(const AudioBuffer& buffer) override {
        std::lock_guard lock(mutex_);
        seen_.push_back({buffer.frameCount, buffer.channelCount, buffer.sampleRate, buffer.samples[0]});
    }
    void finish() override {}
    void cancel() override {}
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

// The first sample of a chunk, read back from its little-endian bytes.
inline std::int16_t firstSample(const std::string& pcm) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(pcm[0]) |
                                     (static_cast<unsigned char>(pcm[1]) << 8));
}

} // namespace kestrune::testkit

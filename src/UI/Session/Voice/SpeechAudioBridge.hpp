#pragma once

#include "Support/Executor.hpp"
#include "UI/Session/Voice/VoiceDevices.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune {

// Carries microphone buffers from the audio thread to the dictation's backend. The audio thread reads
// the route (mode and recogniser) as one immutable value behind an atomic pointer, so a mode change
// never shows it half made, and takes no lock for it; in `zori` mode it converts each buffer there and
// posts the chunk to the send queue, which alone holds the sink and the chunks waiting for it and
// sends them one at a time.
class SpeechAudioBridge : public VoiceAudioRoute {
  public:
    // Chunks waiting while a send is out; a slow network loses its oldest audio first.
    static constexpr std::size_t pendingLimit = 49;
    static constexpr double targetSampleRate = 16000;

    // `sendQueue` runs one closure at a time in order (a thread of the bridge's own by default).
    explicit SpeechAudioBridge(std::shared_ptr<Executor> sendQueue = std::make_shared<SerialExecutor>());
    ~SpeechAudioBridge() override;
    SpeechAudioBridge(const SpeechAudioBridge&) = delete;
    SpeechAudioBridge& operator=(const SpeechAudioBridge&) = delete;

    void attachZori(std::shared_ptr<SttAudioSink> sink) override;
    void attachLocal(std::shared_ptr<LocalSpeechRecognizer> recognizer) override;
    void stop() override;
    void append(const AudioBuffer& buffer) override;

  private:
    struct Route {
        VoiceBackend mode = VoiceBackend::local;
        std::shared_ptr<LocalSpeechRecognizer> recognizer;
    };

    // Lives on the send queue; a send's completion finds it through a weak reference.
    struct Sender : std::enable_shared_from_this<Sender> {
        explicit Sender(std::shared_ptr<Executor> queue) : queue(std::move(queue)) {}
        void enqueue(std::string chunk);
        void attach(std::shared_ptr<SttAudioSink> target);
        void reset();
        void sendNext();
        void sent(std::uint64_t ofAttachment, bool delivered);

        const std::shared_ptr<Executor> queue;
        std::shared_ptr<SttAudioSink> sink;
        std::deque<std::string> pending;
        // Counts attaches and resets: a send out to a sink let go holds up nothing that comes after.
        std::uint64_t attachment = 0;
        bool sending = false;
    };

    // Makes `route` the one the audio thread reads. Routes it may still be reading stay until a later
    // publish finds it outside `append`.
    void publish(Route route);

    std::atomic<const Route*> route_;
    std::atomic<int> readers_ = 0;
    std::mutex publishMutex_;
    // The current route last, and those retired before it; under `publishMutex_`.
    std::vector<std::unique_ptr<const Route>> routes_;
    std::shared_ptr<Sender> sender_;
};

} // namespace kestrune

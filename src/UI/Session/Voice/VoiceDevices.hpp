#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kestrune {

// The backend a dictation runs on: the vendor's streaming speech-to-text service, or the recogniser
// on this computer.
enum class VoiceBackend { zori, local };

// One microphone buffer: interleaved 32-bit float samples, one value per channel in each frame. The
// samples belong to the caller and live only for the call.
struct AudioBuffer {
    const float* samples = nullptr;
    int frameCount = 0;
    int channelCount = 1;
    double sampleRate = 16000;
};

// Where dictated audio goes in `zori` mode: the speech-to-text session. The bridge's sender calls
// `sendAudio` with one chunk of 16-bit PCM at a time and waits for `done` (from any thread) before
// the next; `sent` false ends the sender.
class SttAudioSink {
  public:
    virtual ~SttAudioSink() = default;
    virtual void sendAudio(std::string pcm, std::function<void(bool sent)> done) = 0;
};

// The recogniser on this computer, as the capture and the bridge use it. Callbacks come from any
// thread; the capture posts them to the GUI thread.
class LocalSpeechRecognizer {
  public:
    struct Callbacks {
        // The best transcription so far.
        std::function<void(const std::string& text)> partial;
        // The utterance's text once `finish` has run; empty when nothing was heard.
        std::function<void(const std::string& text)> finished;
        // A failure the user should see; "no speech" and a cancel are not failures.
        std::function<void(const std::string& message)> failed;
    };
    virtual ~LocalSpeechRecognizer() = default;
    // Whether a model for the locale, else for en-us, is installed. Cheap: reads no model.
    virtual bool isAvailable(const std::string& locale) const = 0;
    // Begins an utterance, loading the model the first time off the calling thread; `started` gets
    // an empty message on success, else why it could not start.
    virtual void start(const std::string& locale, Callbacks callbacks,
                       std::function<void(const std::string& message)> started) = 0;
    // From the audio thread: any rate and channel count, converted as needed.
    virtual void append(const AudioBuffer& buffer) = 0;
    // Ends the utterance; `finished` follows.
    virtual void finish() = 0;
    // Ends the utterance with no result.
    virtual void cancel() = 0;
};

// Carries microphone buffers to the active backend: in `zori` mode mixed to one channel, converted
// to 16-bit PCM at 16 kHz and sent in capture order through one sender; in `local` mode handed to
// the recogniser as they come.
class VoiceAudioRoute {
  public:
    virtual ~VoiceAudioRoute() = default;
    // From the GUI thread. `attachZori` switches to `zori` mode at once; a null sink drops chunks.
    virtual void attachZori(std::shared_ptr<SttAudioSink> sink) = 0;
    virtual void attachLocal(std::shared_ptr<LocalSpeechRecognizer> recognizer) = 0;
    // From any thread: drops what waits and ends the sender.
    virtual void stop() = 0;
    // From the audio thread.
    virtual void append(const AudioBuffer& buffer) = 0;
};

// The microphone, captured on an audio thread of its own in the device's preferred format.
class MicrophoneEngine {
  public:
    enum class StartError { none, noInputDevice, failed };
    struct Started {
        StartError error = StartError::none;
        std::string message;
        double sampleRate = 0;
        int channelCount = 0;
    };
    virtual ~MicrophoneEngine() = default;
    // Starts capture; every buffer goes to `onBuffer` on the audio thread. `done` runs once, from
    // the audio thread. `onLost` runs when no buffer came for 2 s while capturing (a device removed
    // mid-capture sends no other signal).
    virtual void start(std::function<void(const AudioBuffer&)> onBuffer, std::function<void()> onLost,
                       std::function<void(Started)> done) = 0;
    // Stops capture; `done` runs once the device is closed, from the audio thread.
    virtual void stop(std::function<void()> done) = 0;
};

} // namespace kestrune

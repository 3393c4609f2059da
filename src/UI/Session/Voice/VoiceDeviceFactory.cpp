#include "VoiceDeviceFactory.hpp"

namespace kestrune {

namespace {

const std::string unavailableText = "Speech recognition is not available on this computer.";

// Stand-ins while this build has no audio devices: every start reports that speech recognition is not
// available, and no audio flows.
class NoMicrophone : public MicrophoneEngine {
  public:
    void start(std::function<void(const AudioBuffer&)>, std::function<void()>,
               std::function<void(Started)> done) override {
        done({StartError::failed, unavailableText, 0, 0});
    }
    void stop(std::function<void()> done) override { done(); }
};

class NoAudioRoute : public VoiceAudioRoute {
  public:
    void attachZori(std::shared_ptr<SttAudioSink>) override {}
    void attachLocal(std::shared_ptr<LocalSpeechRecognizer>) override {}
    void stop() override {}
    void append(const AudioBuffer&) override {}
};

class NoRecognizer : public LocalSpeechRecognizer {
  public:
    bool isAvailable(const std::string&) const override { return false; }
    void start(const std::string&, Callbacks, std::function<void(const std::string&)> started) override {
        started(unavailableText);
    }
    void append(const AudioBuffer&) override {}
    void finish() override {}
    void cancel() override {}
};

} // namespace

VoiceDeviceSet makeVoiceDevices() {
    return {std::make_shared<NoMicrophone>(), std::make_shared<NoAudioRoute>(),
            std::make_shared<NoRecognizer>()};
}

} // namespace kestrune

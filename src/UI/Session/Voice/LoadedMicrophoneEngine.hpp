#pragma once

#include "Support/Clock.hpp"
#include "UI/Session/Voice/VoiceDevices.hpp"

#include <memory>
#include <mutex>

namespace kestrune {

// The microphone of the program's plugin, loaded at the first start: until then nothing of Qt
// Multimedia is mapped and no audio thread runs. A plugin that does not load fails each start.
class LoadedMicrophoneEngine : public MicrophoneEngine {
  public:
    static constexpr const char* missingText = "Dictation is off: the microphone plugin did not load.";

    explicit LoadedMicrophoneEngine(std::shared_ptr<Clock> clock = systemClock());

    void start(std::function<void(const AudioBuffer&)> onBuffer, std::function<void()> onLost,
               std::function<void(Started)> done) override;
    void stop(std::function<void()> done) override;

  private:
    // The plugin's engine, made at the first start; null while none was made or none could be.
    MicrophoneEngine* engine();

    const std::shared_ptr<Clock> clock_;
    std::mutex mutex_;
    std::unique_ptr<MicrophoneEngine> engine_;
};

} // namespace kestrune

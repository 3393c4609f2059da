#pragma once

#include "Support/Clock.hpp"
#include "UI/Session/Voice/VoiceDevices.hpp"

#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

namespace kestrune {

// The default audio input through QAudioSource, on an audio thread of the engine's own: the device's
// preferred format when it is float, else 16-bit samples scaled to float; 1024-frame buffers.
class QtMicrophoneEngine : public MicrophoneEngine {
  public:
    static constexpr int framesPerBuffer = 1024;
    static constexpr const char* noInputText = "No microphone input. Check system settings → Sound → Input.";

    // How long a capture may go without a buffer before it counts as lost.
    static constexpr std::chrono::milliseconds silenceLimit{2000};

    // The silence is timed on `clock`, apart from the audio thread, which a broken stream may keep busy.
    explicit QtMicrophoneEngine(std::shared_ptr<Clock> clock = systemClock());
    ~QtMicrophoneEngine() override;
    QtMicrophoneEngine(const QtMicrophoneEngine&) = delete;
    QtMicrophoneEngine& operator=(const QtMicrophoneEngine&) = delete;

    void start(std::function<void(const AudioBuffer&)> onBuffer, std::function<void()> onLost,
               std::function<void(Started)> done) override;
    void stop(std::function<void()> done) override;

  private:
    class Capture;

    QThread thread_;
    // Lives on `thread_`; deleted there when the engine goes.
    Capture* capture_;
};

} // namespace kestrune

#pragma once

#include "Support/Clock.hpp"
#include "UI/Session/Voice/VoiceDevices.hpp"

#include <QtPlugin>

#include <memory>

namespace kestrune {

// Qt Multimedia's side of dictation, built as a plugin (kestrune-microphone.so) loaded at the first
// capture, so a run that never listens neither links nor maps Qt Multimedia.
class MicrophonePlugin {
  public:
    virtual ~MicrophonePlugin() = default;
    // The default audio input, its silence timed on `clock`.
    virtual std::unique_ptr<MicrophoneEngine> makeMicrophone(std::shared_ptr<Clock> clock) = 0;
};

} // namespace kestrune

#define KestruneMicrophonePlugin_iid "org.kestrune.MicrophonePlugin/1"
Q_DECLARE_INTERFACE(kestrune::MicrophonePlugin, KestruneMicrophonePlugin_iid)

#include "VoiceDeviceFactory.hpp"

#include "PocketsphinxSpeechRecognizer.hpp"
#include "QtMicrophoneEngine.hpp"
#include "SpeechAudioBridge.hpp"

namespace kestrune {

VoiceDeviceSet makeVoiceDevices() {
    return {std::make_shared<QtMicrophoneEngine>(), std::make_shared<SpeechAudioBridge>(),
            std::make_shared<PocketsphinxSpeechRecognizer>()};
}

} // namespace kestrune

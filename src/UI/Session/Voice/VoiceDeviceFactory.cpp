/*
 * Each call builds a new microphone engine, audio bridge and Pocketsphinx recogniser, so two
 * captures share none of these objects.
 */
#include "VoiceDeviceFactory.hpp"

#include "LoadedMicrophoneEngine.hpp"
#include "PocketsphinxSpeechRecognizer.hpp"
#include "SpeechAudioBridge.hpp"

namespace kestrune {

VoiceDeviceSet makeVoiceDevices() {
    return {std::make_shared<LoadedMicrophoneEngine>(), std::make_shared<SpeechAudioBridge>(),
            std::make_shared<PocketsphinxSpeechRecognizer>()};
}

} // namespace kestrune

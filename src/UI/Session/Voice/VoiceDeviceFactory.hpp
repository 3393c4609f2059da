#pragma once

#include "UI/Session/Voice/VoiceCapture.hpp"

namespace kestrune {

// The microphone, the audio route and the local recogniser the app's captures listen through.
VoiceDeviceSet makeVoiceDevices();

} // namespace kestrune

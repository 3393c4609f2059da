#pragma once

#include <functional>

namespace kestrune {

// Whether dictation may use the microphone; asked at every start.
class VoicePermissions {
  public:
    virtual ~VoicePermissions() = default;
    // `answer` runs once, from any thread.
    virtual void requestMicrophone(std::function<void(bool granted)> answer) = 0;
};

// The desktop asks nothing of an application that opens the microphone: access counts as granted.
class GrantedVoicePermissions : public VoicePermissions {
  public:
    void requestMicrophone(std::function<void(bool granted)> answer) override { answer(true); }
};

} // namespace kestrune

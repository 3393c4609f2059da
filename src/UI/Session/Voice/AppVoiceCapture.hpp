#pragma once

#include "UI/Session/Voice/VoiceCapture.hpp"

namespace kestrune {

// A session screen's dictation over the computer's devices and the vendor's speech-to-text.
std::shared_ptr<VoiceCapture> makeAppVoiceCapture(std::shared_ptr<Executor> main,
                                                  std::shared_ptr<Executor> workers,
                                                  std::shared_ptr<Clock> clock);

} // namespace kestrune

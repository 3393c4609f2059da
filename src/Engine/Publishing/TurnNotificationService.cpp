/*
 * Gives the abstract service its virtual destructor, so implementations can be destroyed through a
 * base pointer.
 */
#include "Engine/Publishing/TurnNotificationService.hpp"

namespace kestrune {

TurnNotificationService::~TurnNotificationService() = default;

} // namespace kestrune

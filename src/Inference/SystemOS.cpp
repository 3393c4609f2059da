/*
 * Answers with a constant, asking the running system nothing.
 */
#include "Inference/SystemOS.hpp"

namespace kestrune {

bool SystemOS::isMacOS27OrLater() {
    return false;
}

} // namespace kestrune

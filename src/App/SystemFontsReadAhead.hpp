#pragma once

#include <thread>

namespace kestrune {

// Starts reading the system's fonts (the font configuration and the families it lists, which every
// thread shares) on a thread of its own, so the main window's first text finds them read instead
// of reading them on the GUI thread. Called once the application object exists; the thread is
// joined when the returned object goes.
std::jthread readSystemFontsAhead();

} // namespace kestrune

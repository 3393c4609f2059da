#pragma once

#include "App/Enums.hpp"

#include <QPalette>

namespace kestrune {

// The application palette of a colour scheme: Qt 6.4 has no colour-scheme switch of its own, so
// the app sets the palette every window and control draws with.
QPalette schemePalette(Enums::ColorScheme scheme);

} // namespace kestrune

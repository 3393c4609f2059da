#pragma once

#include "App/Enums.hpp"

#include <QPalette>

class QQuickWindow;

namespace kestrune {

// The palette of a colour scheme: Qt 6.4 has no colour-scheme switch of its own, so the app sets
// the palette its windows and controls draw with.
QPalette schemePalette(Enums::ColorScheme scheme);

// Gives `window` and every window it owns the scheme's palette. The controls take their palette
// from the style's theme, not from the application palette, so it is set on each window.
void applyScheme(QQuickWindow& window, Enums::ColorScheme scheme);

} // namespace kestrune

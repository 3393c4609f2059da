#pragma once

#include "UI/Shared/MediaPreview/WebRendererGeometry.hpp"

#include <QString>

namespace kestrune {

// The page an SVG is drawn in: transparent, without scroll bars, the drawing in a shrink-to-fit box
// (so a 100-px drawing gives a picture of its own size) 12 px from every edge. The source goes in
// unchanged: the page runs no script and fetches nothing, so nothing in it can act.
QString svgPage(const QString& source);

// Drawings up to 1800 × 2200 px, zoomed out beyond.
SnapshotLimits svgLimits();

} // namespace kestrune

#pragma once

#include <QRect>
#include <QString>
#include <QVariant>

namespace kestrune {

// How large a snapshot may be. Sizes are CSS pixels of the drawing itself; the margin surrounds it
// on every side and is never zoomed.
struct SnapshotLimits {
    int minWidth = 80;
    int maxWidth = 1800;
    int minHeight = 40;
    int maxHeight = 2200;
    int margin = 12;

    // The hidden view's size: the largest picture, so the view never has to grow.
    QSize viewSize() const { return {maxWidth + 2 * margin, maxHeight + 2 * margin}; }
};

// What a measurement becomes: the drawing's zoom (at most 1, so a large drawing is made smaller to
// fit, never cropped) and the picture's rectangle, margins included, from the view's top left.
struct SnapshotGeometry {
    double zoom = 1;
    QRect picture;
    bool operator==(const SnapshotGeometry&) const = default;
};

// The measuring script's result is JSON text {"w": width, "h": height} of the drawing at zoom 1;
// anything else (not text, not a JSON object, no number under "w" or "h") stands for 640 × 360.
SnapshotGeometry snapshotGeometry(const QVariant& measured, const SnapshotLimits& limits);

// A pixel in the view's far corner, for a change too faint to show: toggled, it makes the engine
// present one more frame, so a frame presented after the toggle is known to hold the drawing.
QString snapshotTick();

// Measures the element with the id "content" (the drawing's shrink-to-fit box), or reads the size
// at zoom 1 that a page which zoomed its drawing itself recorded on it ("fitted"); toggles the tick.
QString snapshotMeasureScript();
bool snapshotFittedByPage(const QVariant& measured);
// Draws the element with the id "content" at `zoom`.
QString snapshotZoomScript(double zoom);

} // namespace kestrune

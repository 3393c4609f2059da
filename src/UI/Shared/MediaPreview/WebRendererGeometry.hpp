#pragma once

#include <QColor>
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

    // The hidden view's size: the largest picture, so the view never has to grow, and a strip beyond
    // it for the mark (snapshotTick), which no picture then takes in.
    QSize viewSize() const { return {maxWidth + 2 * margin + 4, maxHeight + 2 * margin + 4}; }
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

// The mark: a few pixels in the view's far corner, outside every picture, that a page's drawing is
// shown with. Its colour changes once the drawing is in a frame already made, so any frame the view
// shows with that colour holds the drawing: a grab taken before (the previous drawing, or none yet,
// transparent) is told from one taken after by the mark alone, however late the frames come.
QString snapshotTick();
// Where the view reads the mark, in its own coordinates (inside the mark at any device pixel ratio).
QPoint snapshotMarkPoint(const QSize& view);
// The colour of the `n`th mark: neighbours differ, and none is the page's colour before any mark.
QColor snapshotMarkColour(quint32 n);
bool snapshotMarkShown(const QColor& seen, const QColor& mark);
// Run in the application's world (it runs where the page runs no script of its own): after the
// page's next two animation frames, the drawing is in a frame already made; then it sets the mark's
// colour and announces that through the title (snapshotShownTitle).
QString snapshotMarkScript(quint32 n);
QString snapshotShownTitle(quint32 n);

// Measures the element with the id "content" (the drawing's shrink-to-fit box), or reads the size
// at zoom 1 that a page which zoomed its drawing itself recorded on it ("fitted").
QString snapshotMeasureScript();
bool snapshotFittedByPage(const QVariant& measured);
// Draws the element with the id "content" at `zoom`.
QString snapshotZoomScript(double zoom);

} // namespace kestrune

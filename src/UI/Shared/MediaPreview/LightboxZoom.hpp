#pragma once

#include <string>

namespace kestrune {

// Zoom and pan of the lightbox's picture. A pinch scales from the zoom its last pinch ended at, a drag
// moves from where the last drag ended; the zoom stays within 25 % … 800 %, the pan is unbounded.
struct LightboxZoom {
    static constexpr double minScale = 0.25;
    static constexpr double maxScale = 8;
    // Zooms above this count as zoomed in: a double tap then returns to 100 % and the centre.
    static constexpr double zoomedInAbove = 1.05;
    // One notch of Ctrl+wheel.
    static constexpr double wheelStep = 1.25;

    double scale = 1;
    double lastScale = 1;
    double offsetX = 0;
    double offsetY = 0;
    double lastOffsetX = 0;
    double lastOffsetY = 0;

    void pinchChanged(double magnification);
    void pinchEnded();
    void dragChanged(double dx, double dy);
    void dragEnded();
    // Ctrl+wheel: `notches` steps in (positive) or out, taken as a finished pinch.
    void wheel(double notches);
    // Double tap: zoomed in goes back to 100 % at the centre; anything else goes to 200 % in place.
    void toggle();
    void reset();

    // "100%", "250%": the nearest whole percent.
    std::string percentText() const;
};

} // namespace kestrune

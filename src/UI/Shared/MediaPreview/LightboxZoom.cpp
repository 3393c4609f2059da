/*
 * Each gesture is worked out from the values kept when the last one ended, so updates within a
 * gesture replace one another instead of adding up; the gesture's end keeps its result for the
 * next.
 */
#include "UI/Shared/MediaPreview/LightboxZoom.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

double bounded(double scale) {
    return std::clamp(scale, LightboxZoom::minScale, LightboxZoom::maxScale);
}

} // namespace

void LightboxZoom::pinchChanged(double magnification) {
    // The bounded zoom is what gets kept: from 4, a magnification of 3 gives 8, not 12.
    scale = bounded(lastScale * magnification);
}

void LightboxZoom::pinchEnded() {
    lastScale = scale;
}

void LightboxZoom::dragChanged(double dx, double dy) {
    offsetX = lastOffsetX + dx;
    offsetY = lastOffsetY + dy;
}

void LightboxZoom::dragEnded() {
    lastOffsetX = offsetX;
    lastOffsetY = offsetY;
}

void LightboxZoom::wheel(double notches) {
    // Notches multiply: two from 100 % give 1.25 * 1.25 = 1.5625, and -2 undoes them.
    pinchChanged(std::pow(wheelStep, notches));
    pinchEnded();
}

void LightboxZoom::toggle() {
    if (scale > zoomedInAbove) {
        reset();
        return;
    }
    scale = lastScale = 2;
}

void LightboxZoom::reset() {
    *this = LightboxZoom{};
}

std::string LightboxZoom::percentText() const {
    return std::to_string(static_cast<long long>(std::round(scale * 100))) + "%";
}

} // namespace kestrune

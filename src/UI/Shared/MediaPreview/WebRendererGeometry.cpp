/*
 * Turns a page's measured size into a zoom and a grab area, and supplies the scripts run on the
 * page. To tell a current frame from a stale one, the script for render n colours a small corner
 * square and then sets a matching title; the pixel at the mark point is compared with the expected
 * colour.
 */
#include "UI/Shared/MediaPreview/WebRendererGeometry.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace kestrune {

namespace {

constexpr double fallbackWidth = 640;
constexpr double fallbackHeight = 360;

// A missing, non-numeric, zero or negative value gives the fallback, which keeps the divisions in
// snapshotGeometry() from dividing by zero.
double positiveNumber(const QJsonObject& object, const char* key, double fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() && value.toDouble() > 0 ? value.toDouble() : fallback;
}

} // namespace

SnapshotGeometry snapshotGeometry(const QVariant& measured, const SnapshotLimits& limits) {
    double width = fallbackWidth;
    double height = fallbackHeight;
    if (measured.typeId() == QMetaType::QString) {
        const QJsonDocument json = QJsonDocument::fromJson(measured.toString().toUtf8());
        if (json.isObject()) {
            width = positiveNumber(json.object(), "w", fallbackWidth);
            height = positiveNumber(json.object(), "h", fallbackHeight);
        }
    }
    // The zoom only shrinks. With maxima of 1200 × 800, content of 2400 × 1000 gives min(1, 0.5,
    // 0.8) = 0.5 and is drawn at 1200 × 500; a margin of 10 makes the area 1220 × 520. Content
    // below the minimum is not enlarged, only its area is.
    const double zoom = std::min({1.0, limits.maxWidth / width, limits.maxHeight / height});
    const int drawnWidth = std::clamp(int(std::ceil(width * zoom)), limits.minWidth, limits.maxWidth);
    const int drawnHeight = std::clamp(int(std::ceil(height * zoom)), limits.minHeight, limits.maxHeight);
    return {zoom, QRect(0, 0, drawnWidth + 2 * limits.margin, drawnHeight + 2 * limits.margin)};
}

QString snapshotTick() {
    return QStringLiteral("<div id=\"tick\" style=\"position:fixed;right:0;bottom:0;width:4px;height:4px;"
                          "background:transparent\"></div>");
}

// Two pixels in from the corner lies inside the 4 px tick: in an 800 × 600 view the point is (798,
// 598) and the tick spans 796 to 799 across.
QPoint snapshotMarkPoint(const QSize& view) {
    return {view.width() - 2, view.height() - 2};
}

// Neighbouring values of n get different colours, at least one channel apart by 255, well over the
// tolerance of 64. The cycle repeats after six, so n = 6 looks like n = 0.
QColor snapshotMarkColour(quint32 n) {
    static const QRgb colours[]{0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff};
    return QColor::fromRgb(colours[n % std::size(colours)]);
}

// Near, not equal: the engine may blend the mark's edge at a fractional device pixel ratio.
bool snapshotMarkShown(const QColor& seen, const QColor& mark) {
    return seen.alpha() > 200 && std::abs(seen.red() - mark.red()) < 64 &&
           std::abs(seen.green() - mark.green()) < 64 && std::abs(seen.blue() - mark.blue()) < 64;
}

// The first callback runs before the next paint and the second a frame later, so the mark changes
// only after the drawing has had a frame of its own.
QString snapshotMarkScript(quint32 n) {
    return QStringLiteral("requestAnimationFrame(() => requestAnimationFrame(() => {\n"
                          "  const tick = document.getElementById('tick');\n"
                          "  if (tick) tick.style.background = '%1';\n"
                          "  document.title = '%2';\n"
                          "}));")
        .arg(snapshotMarkColour(n).name(), snapshotShownTitle(n));
}

QString snapshotShownTitle(quint32 n) {
    return QStringLiteral("KESTRUNE_SHOWN %1").arg(n);
}

// Sizes the page stored in its data attributes win over the measured box, and the unary plus turns
// them from text into numbers. Without the content element the result is null, which
// snapshotGeometry() answers with the fallback size.
QString snapshotMeasureScript() {
    return QStringLiteral(
        "(function(){\n"
        "  const el = document.getElementById('content');\n"
        "  if (!el) return null;\n"
        "  if (el.dataset.w) return JSON.stringify({w: +el.dataset.w, h: +el.dataset.h, fitted: true});\n"
        "  const r = el.getBoundingClientRect();\n"
        "  return JSON.stringify({w: Math.ceil(r.width), h: Math.ceil(r.height)});\n"
        "})()");
}

// True only when the measuring script took the stored sizes; a null result or a measured box has
// no such field and gives false.
bool snapshotFittedByPage(const QVariant& measured) {
    return measured.typeId() == QMetaType::QString && QJsonDocument::fromJson(measured.toString().toUtf8())
                                                          .object()
                                                          .value(QLatin1String("fitted"))
                                                          .toBool();
}

// Six significant digits are kept, so a zoom of 1/3 is written as 0.333333.
QString snapshotZoomScript(double zoom) {
    return QStringLiteral("document.getElementById('content').style.zoom = '%1';").arg(zoom, 0, 'g', 6);
}

} // namespace kestrune

#include "UI/Shared/MediaPreview/WebRendererGeometry.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

constexpr double fallbackWidth = 640;
constexpr double fallbackHeight = 360;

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
    const double zoom = std::min({1.0, limits.maxWidth / width, limits.maxHeight / height});
    const int drawnWidth = std::clamp(int(std::ceil(width * zoom)), limits.minWidth, limits.maxWidth);
    const int drawnHeight = std::clamp(int(std::ceil(height * zoom)), limits.minHeight, limits.maxHeight);
    return {zoom, QRect(0, 0, drawnWidth + 2 * limits.margin, drawnHeight + 2 * limits.margin)};
}

QString snapshotTick() {
    return QStringLiteral("<div id=\"tick\" style=\"position:fixed;right:0;bottom:0;width:1px;height:1px;"
                          "background:#808080;opacity:0.001\"></div>");
}

QString snapshotMeasureScript() {
    return QStringLiteral(
        "(function(){\n"
        "  const tick = document.getElementById('tick');\n"
        "  if (tick) tick.style.opacity = tick.style.opacity === '0.002' ? '0.001' : '0.002';\n"
        "  const el = document.getElementById('content');\n"
        "  if (!el) return null;\n"
        "  if (el.dataset.w) return JSON.stringify({w: +el.dataset.w, h: +el.dataset.h, fitted: true});\n"
        "  const r = el.getBoundingClientRect();\n"
        "  return JSON.stringify({w: Math.ceil(r.width), h: Math.ceil(r.height)});\n"
        "})()");
}

bool snapshotFittedByPage(const QVariant& measured) {
    return measured.typeId() == QMetaType::QString && QJsonDocument::fromJson(measured.toString().toUtf8())
                                                          .object()
                                                          .value(QLatin1String("fitted"))
                                                          .toBool();
}

QString snapshotZoomScript(double zoom) {
    return QStringLiteral("document.getElementById('content').style.zoom = '%1';").arg(zoom, 0, 'g', 6);
}

} // namespace kestrune

/*
 * Wraps SVG source in a transparent HTML page for rendering and gives the size limits for its
 * snapshot.
 */
#include "UI/Shared/MediaPreview/SvgPage.hpp"

namespace kestrune {

QString svgPage(const QString& source) {
    // The source is joined with `+`, not `arg`, so a "100%" in it is left alone. It goes in
    // unescaped because it must be parsed as markup.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">\n"
                          "<style>\n"
                          "  html,body{margin:0;padding:0;overflow:hidden;background:transparent}\n"
                          "  #wrap{display:inline-block;padding:12px}\n"
                          "  #content{display:inline-block;vertical-align:top}\n"
                          "  #content>svg{display:block;height:auto}\n"
                          "</style></head><body><div id=\"wrap\"><div id=\"content\">") +
           source + QStringLiteral("</div></div>") + snapshotTick() + QStringLiteral("</body></html>");
}

SnapshotLimits svgLimits() {
    // The margin equals the 12px padding of `#wrap` in the page.
    return {.minWidth = 80, .maxWidth = 1800, .minHeight = 40, .maxHeight = 2200, .margin = 12};
}

} // namespace kestrune

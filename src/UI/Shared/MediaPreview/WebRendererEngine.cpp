/*
 * Both lanes' pages hold a reference to the same helper_, so they share one process and must be
 * deleted before this object. Making a page starts nothing.
 */
#include "UI/Shared/MediaPreview/WebRendererEngine.hpp"

#include "UI/Shared/MediaPreview/SvgPage.hpp"
#include "UI/Shared/MermaidDiagramView/MermaidPage.hpp"
#include "UI/Shared/ProgramPlugins.hpp"

namespace kestrune {

WebRendererEngine::WebRendererEngine(QString mermaidLibrary, QString helperFile, int helperIdleMs,
                                     QObject* parent)
    : QObject(parent), helper_(std::move(helperFile), std::move(mermaidLibrary), helperIdleMs) {}

QString WebRendererEngine::webRenderHelperFile() {
    return programPluginFile(QStringLiteral("kestrune-web-render"));
}

WebRendererPage* WebRendererEngine::makePage(WebRenderer::Lane lane, QObject* parent) {
    if (lane == WebRenderer::Lane::svg)
        return new WebRenderRemotePage(helper_, {.size = svgLimits().viewSize()}, parent);
    // Scripts and the library are switched on for diagrams alone; the SVG page above leaves both
    // at their false defaults.
    return new WebRenderRemotePage(
        helper_, {.size = mermaidLimits().viewSize(), .scripts = true, .library = true}, parent);
}

} // namespace kestrune

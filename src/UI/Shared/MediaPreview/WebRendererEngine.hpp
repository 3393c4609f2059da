#pragma once

#include "UI/Shared/MediaPreview/WebRenderProcess.hpp"
#include "UI/Shared/MediaPreview/WebRenderer.hpp"

#include <QObject>
#include <QString>

namespace kestrune {

// The browser engine behind the renderer, in the web render helper (`webRenderHelperFile`), a
// program of its own started at the first page's first load, so nothing of the engine is linked or
// mapped in the program. One off-the-record profile whose requests are refused but for the page
// itself and the diagram library; and the pages, each a hidden view that paints without ever
// reaching the screen. SVG pages run no script of their own; the diagram page runs the library,
// injected from its file before the page's own script. Without the helper every page fails its
// loads.
class WebRendererEngine : public QObject {
    Q_OBJECT

  public:
    explicit WebRendererEngine(QString mermaidLibrary, QString helperFile = webRenderHelperFile(),
                               int helperIdleMs = WebRenderProcess::defaultIdleMs, QObject* parent = nullptr);

    WebRendererPage* makePage(WebRenderer::Lane lane, QObject* parent);

    // The helper installed beside the program (lib/kestrune/ under its prefix), else the build
    // tree's; empty when there is none.
    static QString webRenderHelperFile();

  private:
    WebRenderProcess helper_;
};

} // namespace kestrune

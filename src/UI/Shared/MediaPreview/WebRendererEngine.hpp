#pragma once

#include "UI/Shared/MediaPreview/WebRenderer.hpp"

#include <QObject>
#include <QString>

#include <memory>

namespace kestrune {

class WebRenderBackend;
class WebRenderProfile;

// The browser engine behind the renderer, in a plugin (`webRenderPluginFile`) loaded with the first
// page, so nothing of the engine is linked or mapped before the first render. One off-the-record
// profile, made with the first page, whose requests are refused but for the page itself and the
// diagram library; and the pages, each a hidden view that paints without ever reaching the screen.
// SVG pages run no script of their own; the diagram page runs the library, injected from its file
// (read once) before the page's own script. Without the plugin every page fails its loads.
class WebRendererEngine : public QObject {
    Q_OBJECT

  public:
    explicit WebRendererEngine(QString mermaidLibrary, QString pluginFile = webRenderPluginFile(),
                               QObject* parent = nullptr);
    ~WebRendererEngine() override;

    WebRendererPage* makePage(WebRenderer::Lane lane, QObject* parent);

    // The engine plugin installed beside the program (lib/kestrune/ under its prefix), else the build
    // tree's; empty when there is none.
    static QString webRenderPluginFile();

  private:
    WebRenderProfile* profile();

    QString mermaidLibrary_;
    QString mermaidScript_;
    QString pluginFile_;
    bool pluginTried_ = false;
    WebRenderBackend* backend_ = nullptr;
    std::unique_ptr<WebRenderProfile> profile_;
};

} // namespace kestrune

#pragma once

#include "UI/Shared/MediaPreview/WebRenderer.hpp"

#include <QObject>
#include <QString>

class QWebEngineProfile;

namespace kestrune {

class WebRendererRequestGuard;

// The browser engine behind the renderer: one off-the-record profile, made with the first page,
// whose requests are refused but for the page itself and the diagram library; and the pages, each
// a hidden view that paints (translucent, on a transparent page) without ever reaching the screen.
// SVG pages run no script of their own; the diagram page runs the library, injected from its file
// (read once) before the page's own script.
class WebRendererEngine : public QObject {
    Q_OBJECT

  public:
    explicit WebRendererEngine(QString mermaidLibrary, QObject* parent = nullptr);
    ~WebRendererEngine() override;

    WebRendererPage* makePage(WebRenderer::Lane lane, QObject* parent);

  private:
    QWebEngineProfile& profile();

    QString mermaidLibrary_;
    QString mermaidScript_;
    QWebEngineProfile* profile_ = nullptr;
    WebRendererRequestGuard* guard_ = nullptr;
};

} // namespace kestrune

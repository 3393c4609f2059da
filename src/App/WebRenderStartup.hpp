#pragma once

#include <QCoreApplication>
#include <QQuickWindow>

namespace kestrune {

// What the browser engine of the web renders needs before the application object is made, set
// without loading the engine (a plugin loaded at the first render): the windows' GL contexts
// shared with its views, and a scene graph on a GPU API rather than the software one. The engine
// would do the same when linked into the program. Where OpenGL would rasterize in software the
// program then takes the software scene graph after all (chooseSceneGraph); the engine composites
// its pages in software there.
inline void prepareForWebRenders() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan &&
        api != QSGRendererInterface::Metal && api != QSGRendererInterface::Direct3D11)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

} // namespace kestrune

#pragma once

#include <QCoreApplication>
#include <QQuickWindow>

namespace kestrune {

// What the browser engine of the web renders needs before the application object is made, set
// without loading the engine (a plugin loaded at the first render): the windows' GL contexts
// shared with its views, and a scene graph on a GPU API rather than the software one. The engine
// would do the same when linked into the program. The program sets it only where its windows draw
// with a GPU (chooseSceneGraph).
inline void prepareForWebRenders() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan &&
        api != QSGRendererInterface::Metal && api != QSGRendererInterface::Direct3D11)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

// Called at the first web render, before the engine is loaded. Where the windows draw in software
// no GL context was shared at start, and none is made now: the engine composites its pages in
// software there (as wherever it finds no usable GL), but will not start without a shared context,
// so it is given one that is never created and starts no GL driver.
void prepareLateWebRenders();

} // namespace kestrune

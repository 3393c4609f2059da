#include "App/SceneGraphChoice.hpp"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QtGlobal>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kestrune {
namespace {

bool setInEnvironment(const char* name) {
    return !qEnvironmentVariableIsEmpty(name);
}

bool softwareOpenGLAsked() {
    const QByteArray always = qgetenv("LIBGL_ALWAYS_SOFTWARE").trimmed().toLower();
    if (!always.isEmpty() && always != "0" && always != "false")
        return true;
    const QByteArray driver = qgetenv("GALLIUM_DRIVER").trimmed().toLower();
    return driver == "llvmpipe" || driver == "softpipe";
}

bool hasRenderDevice() {
    const QDir dri(QStringLiteral("/dev/dri"));
    for (const QString& node : dri.entryList({QStringLiteral("renderD*")}, QDir::System)) {
        if (::access(dri.filePath(node).toLocal8Bit().constData(), R_OK | W_OK) == 0)
            return true;
    }
    return ::access("/dev/nvidiactl", F_OK) == 0;
}

bool serverOffers(xcb_connection_t* connection, const char* extension) {
    const xcb_query_extension_cookie_t cookie =
        xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(extension)), extension);
    const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
        xcb_query_extension_reply(connection, cookie, nullptr), &std::free);
    return reply && reply->present;
}

std::optional<bool> displayRendersDirect() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
        if (serverOffers(connection, extension))
            return true;
    }
    return false;
}

} // namespace

bool drawsOnSoftwareSceneGraph(const GraphicsHost& host) {
    if (host.sceneGraphSetByUser)
        return false;
    return host.softwareOpenGLAsked || !host.hasRenderDevice || host.displayRendersDirect == false;
}

GraphicsHost readGraphicsHost() {
    return GraphicsHost{
        .sceneGraphSetByUser = setInEnvironment("QT_QUICK_BACKEND") || setInEnvironment("QSG_RHI_BACKEND"),
        .softwareOpenGLAsked = softwareOpenGLAsked(),
        .hasRenderDevice = hasRenderDevice(),
        .displayRendersDirect = displayRendersDirect(),
    };
}

void chooseSceneGraph() {
    if (drawsOnSoftwareSceneGraph(readGraphicsHost()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace kestrune

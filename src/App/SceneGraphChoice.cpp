/*
 * Decides, before Qt starts, whether windows are drawn by Qt's software scene graph, judging from
 * environment variables, device files and the X server's extensions. `readGraphicsHost` gathers
 * the facts into a plain struct, two predicates judge that struct alone, and `chooseSceneGraph`
 * acts on their verdicts. Probing stays apart from the rule, so the rule can be evaluated on a
 * hand-built `GraphicsHost`.
 */
#include "App/SceneGraphChoice.hpp"

#include "App/SceneGraphStartup.hpp"

#include <QByteArray>
#include <QDir>
#include <QQuickWindow>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kestrune {
namespace {

bool setInEnvironment(const char* name) {
    // A variable that exists but is empty counts as not set here, whereas `setUnlessSet` leaves
    // such a variable alone.
    return !qEnvironmentVariableIsEmpty(name);
}

bool softwareOpenGLAsked() {
    const QByteArray always = qgetenv("LIBGL_ALWAYS_SOFTWARE").trimmed().toLower();
    // " False " is trimmed and lowered to "false" and falls through to the driver's name; a value
    // such as "no" counts as yes.
    if (!always.isEmpty() && always != "0" && always != "false")
        return true;
    const QByteArray driver = qgetenv("GALLIUM_DRIVER").trimmed().toLower();
    return driver == "llvmpipe" || driver == "softpipe";
}

bool hasRenderDevice() {
    const QDir dri(QStringLiteral("/dev/dri"));
    // Device nodes are listed only with `QDir::System`; without it the list would come back empty.
    for (const QString& node : dri.entryList({QStringLiteral("renderD*")}, QDir::System)) {
        if (::access(dri.filePath(node).toLocal8Bit().constData(), R_OK | W_OK) == 0)
            return true;
    }
    return ::access("/dev/nvidiactl", F_OK) == 0;
}

bool serverOffers(xcb_connection_t* connection, const char* extension) {
    const xcb_query_extension_cookie_t cookie =
        xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(extension)), extension);
    // The reply is allocated by libxcb and released with `free`; it is null when the request
    // failed, which reads as not offered.
    const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
        xcb_query_extension_reply(connection, cookie, nullptr), &std::free);
    return reply && reply->present;
}

// Asked on a connection of its own, before the application object opens Qt's: whether the program
// draws in software decides how Qt's X11 platform starts.
std::optional<bool> displayRendersDirect() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return std::nullopt;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    // `xcb_connect` reports failure through the connection's error state, not through null.
    if (!connection || xcb_connection_has_error(connection.get()))
        return std::nullopt;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
        if (serverOffers(connection.get(), extension))
            return true;
    }
    return false;
}

} // namespace

bool drawsOnSoftwareSceneGraph(const GraphicsHost& host) {
    if (host.sceneGraphSetByUser)
        return false;
    // An unset optional does not equal `false`, so an unknown display never forces software
    // drawing by itself.
    return host.softwareOpenGLAsked || !host.hasRenderDevice || host.displayRendersDirect == false;
}

bool windowsDrawInSoftware(const GraphicsHost& host) {
    return host.softwareSceneGraphSetByUser || drawsOnSoftwareSceneGraph(host);
}

GraphicsHost readGraphicsHost() {
    return GraphicsHost{
        .sceneGraphSetByUser = setInEnvironment("QT_QUICK_BACKEND") || setInEnvironment("QSG_RHI_BACKEND"),
        .softwareSceneGraphSetByUser = qgetenv("QT_QUICK_BACKEND").trimmed() == "software",
        .softwareOpenGLAsked = softwareOpenGLAsked(),
        .hasRenderDevice = hasRenderDevice(),
        .displayRendersDirect = displayRendersDirect(),
    };
}

void chooseSceneGraph() {
    const GraphicsHost host = readGraphicsHost();
    if (drawsOnSoftwareSceneGraph(host))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (!windowsDrawInSoftware(host))
        return;
    // Qt's X11 platform would otherwise load the GL driver (with Mesa's, llvmpipe and LLVM: some
    // 50 MB resident) as it starts, for windows that never draw with it.
    setUnlessSet({"QT_XCB_GL_INTEGRATION"}, QByteArrayLiteral("none"));
}

} // namespace kestrune

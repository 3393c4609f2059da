#pragma once

#include <optional>

namespace kestrune {

// What tells whether OpenGL here would draw on the processor (Mesa's llvmpipe) rather than on a
// graphics card.
struct GraphicsHost {
    bool sceneGraphSetByUser = false;         // QT_QUICK_BACKEND or QSG_RHI_BACKEND
    bool softwareSceneGraphSetByUser = false; // QT_QUICK_BACKEND=software
    bool softwareOpenGLAsked = false;         // LIBGL_ALWAYS_SOFTWARE, or GALLIUM_DRIVER naming a rasterizer
    bool hasRenderDevice = false;             // a DRM render node, or NVIDIA's device
    std::optional<bool> displayRendersDirect; // an X server offering DRI3, DRI2 or NVIDIA's GLX;
                                              // unset off X
};

// Where OpenGL would rasterize in software, Qt's software scene graph draws the same window for a
// fraction of the memory and processor time: it repaints only what changed, keeps no shader
// programs, and never loads the rasterizer's compiler. A scene graph the user chose is kept.
bool drawsOnSoftwareSceneGraph(const GraphicsHost& host);
// Whether the windows draw in software: the program's choice above, or the user's.
bool windowsDrawInSoftware(const GraphicsHost& host);

// Reads the host: the environment, /dev, and the X server the application will connect to.
GraphicsHost readGraphicsHost();

// Called before the application object is made. Where the windows draw in software (the program's
// choice or the user's), no GL is started: Qt's X11 platform loads no GL driver.
void chooseSceneGraph();

} // namespace kestrune

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <initializer_list>

namespace kestrune {

// Sets each of `names` to `value` unless the environment already sets it: a user's own setting wins.
inline void setUnlessSet(std::initializer_list<const char*> names, const QByteArray& value) {
    for (const char* name : names) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, value);
    }
}

// Set before the application object is made, while no other thread reads the environment. The
// scene graph packs small pictures (the symbols) into one texture atlas sized to the window, which
// at 1280x840 is 2048x1024, 8 MiB of texture memory, for icons that fill a corner of it. A 512x512
// atlas holds some hundreds of symbols; a picture that does not fit gets a texture of its own. A
// size already in the environment is kept.
inline void boundTextureAtlas() {
    setUnlessSet({"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}, QByteArrayLiteral("512"));
}

// Set before the application object is made, by the program (a blank window in a benchmark keeps
// Qt's defaults). The scene graph keeps one depth and stencil buffer the size of the window, 4 MiB at
// 1280x840, to draw opaque items front to back and to clip along the edges of a turned item. Without
// it every item is drawn back to front, which gives the same pixels, and opaque items share the
// pipelines of the blended ones (a linked GL program fewer). No clipping item of ours is turned, so
// no clip needs the stencil. A setting already in the environment is kept.
inline void leaveOutDepthBuffer() {
    setUnlessSet({"QSG_NO_DEPTH_BUFFER", "QSG_NO_STENCIL_BUFFER"}, QByteArrayLiteral("1"));
}

} // namespace kestrune

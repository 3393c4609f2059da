#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kestrune {

// Set before the application object is made, while no other thread reads the environment. The
// scene graph packs small pictures (the symbols) into one texture atlas sized to the window, which
// at 1280x840 is 2048x1024, 8 MiB of texture memory, for icons that fill a corner of it. A 512x512
// atlas holds some hundreds of symbols; a picture that does not fit gets a texture of its own. A
// size already in the environment is kept.
inline void boundTextureAtlas() {
    for (const char* name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, QByteArrayLiteral("512"));
    }
}

} // namespace kestrune

#pragma once

#include <QQuickItem>
#include <QQuickWindow>

namespace kestrune {

// Draws the whole scene under one clip, the window's own rectangle. The scene graph keys its
// pipelines on whether a scissor is set, and the scrollback's clip sets one for most of what the
// window draws, so the chrome drawn unclipped needed a second pipeline of every kind it shares with
// the cards: 13 where 7 do, each a linked GL program the driver keeps (about 0.8 MB apiece under
// llvmpipe). Nothing lies outside the window, so nothing drawn changes.
inline void clipSceneToWindow(QQuickWindow& window) {
    window.contentItem()->setClip(true);
}

} // namespace kestrune

#pragma once

#include <functional>

class QQuickWindow;

namespace kestrune {

// Has the window's render thread let go of what its graphics layer keeps between frames only to
// reuse it: the upload batches hold a copy of every buffer upload of the busiest frame they carried
// (batches are taken in turns, so each grows to it), about 10 MB after scrolling a long session on
// the default scene graph. The pipelines stay, so no shader is compiled again. `then` runs once
// that is done, on the render thread, or at once where there is nothing to release (the software
// scene graph, a window not shown).
void releaseRendererCaches(QQuickWindow& window, std::function<void()> then);

} // namespace kestrune

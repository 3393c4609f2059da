#include "App/WebRenderStartup.hpp"

#include <QOpenGLContext>

// Qt's own setter of the context its windows share (no public header declares it); the engine reads
// it back through QOpenGLContext::globalShareContext().
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace kestrune {

void prepareLateWebRenders() {
    if (QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts) || QOpenGLContext::globalShareContext())
        return;
    qt_gl_set_global_share_context(new QOpenGLContext(QCoreApplication::instance()));
}

} // namespace kestrune

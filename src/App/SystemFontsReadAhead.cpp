#include "App/SystemFontsReadAhead.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>

namespace kestrune {

std::jthread readSystemFontsAhead() {
    return std::jthread([] {
        // Matching the application's font reads the configuration and lists the families. The font
        // it loads stays in this thread's own cache; what the GUI thread needs is the shared part.
        QFontMetricsF(QGuiApplication::font()).height();
    });
}

} // namespace kestrune

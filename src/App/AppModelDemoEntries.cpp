// Demo mode's entries as the window calls them; until demo mode fills them, each reports on the
// status line that it is not available yet, so a click never fails silently.
#include "App/AppModel.hpp"

namespace kestrune {

void AppModel::enterDemoMode() {
    setStatusMessage(QStringLiteral("Demo mode is not available yet"));
}

void AppModel::openFormattingShowcase() {
    setStatusMessage(QStringLiteral("The formatting showcase is not available yet"));
}

} // namespace kestrune

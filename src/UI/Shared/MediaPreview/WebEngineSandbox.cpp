/*
 * Tells from the effective user id and the environment whether the browser engine can start, and
 * words the message for when it cannot.
 */
#include "UI/Shared/MediaPreview/WebEngineSandbox.hpp"

#include <unistd.h>

namespace kestrune::WebEngineSandbox {

bool barsStart(bool root, const QProcessEnvironment& environment) {
    // Being set is enough: the variable with the value 0 also gives false.
    if (!root || environment.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
        return false;
    const QStringList flags =
        environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")).split(u' ', Qt::SkipEmptyParts);
    // Only a whole word matches, so "--no-sandbox=1" does not count.
    return !flags.contains(QStringLiteral("--no-sandbox"));
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

QString refusedNote() {
    return QStringLiteral("The diagram renderer's sandbox could not start: Kestrune runs as root. Run it as "
                          "your own user, or start it with QTWEBENGINE_DISABLE_SANDBOX=1 to turn the "
                          "sandbox off.");
}

} // namespace kestrune::WebEngineSandbox

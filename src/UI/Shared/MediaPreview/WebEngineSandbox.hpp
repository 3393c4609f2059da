#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace kestrune {

// The browser engine's sandbox, which cannot run as root: the engine then ends as it starts unless
// its environment turns the sandbox off (QTWEBENGINE_DISABLE_SANDBOX set, or "--no-sandbox" among
// QTWEBENGINE_CHROMIUM_FLAGS), as the user may do by hand; the program never does.
namespace WebEngineSandbox {

// Whether an engine started as `root` with `environment` ends for want of its sandbox.
bool barsStart(bool root, const QProcessEnvironment& environment);
// Whether this process runs as root.
bool runningAsRoot();
// What a picture the engine could not draw for that reason says, and the way out.
QString refusedNote();

} // namespace WebEngineSandbox

} // namespace kestrune

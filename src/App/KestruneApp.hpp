#pragma once

#include <QUrl>

namespace kestrune {

// The main window's QML, compiled into the app library's resources.
QUrl mainWindowUrl();

// The program: builds the application and its main window and runs the event loop.
int runKestrune(int argc, char* argv[]);

} // namespace kestrune

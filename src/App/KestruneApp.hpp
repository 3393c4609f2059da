#pragma once

class QQmlEngine;
class QQmlApplicationEngine;

namespace kestrune {

// Lets the engine resolve `import Kestrune.<Folder>` for the view modules linked into the app.
void addViewModules(QQmlEngine& engine);

// Loads the main window from the Shell module into the engine.
void loadMainWindow(QQmlApplicationEngine& engine);

// The program: builds the application and its main window and runs the event loop.
int runKestrune(int argc, char* argv[]);

} // namespace kestrune

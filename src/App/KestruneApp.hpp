#pragma once

class QQmlEngine;
class QQmlApplicationEngine;

namespace kestrune {

// Lets the engine resolve `import Kestrune.<Folder>` for the modules linked into the app.
void addViewModules(QQmlEngine& engine);

// Loads the main window from the Shell module into the engine.
void loadMainWindow(QQmlApplicationEngine& engine);

// The program: one instance per user, the agent home's services, the app model and its windows.
int runKestrune(int argc, char* argv[]);

} // namespace kestrune

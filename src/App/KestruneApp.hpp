#pragma once

#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QQmlComponent;
class QQmlEngine;
class QQmlApplicationEngine;
class QQuickWindow;

namespace kestrune {

// Lets the engine resolve `import Kestrune.<Folder>` for the modules linked into the app, makes
// Return press a focused button in every window (`ReturnPressesButtons`) and keeps a focused
// read-only text from taking the shortcuts' keys (`ReadOnlyTextKeys`).
void addViewModules(QQmlEngine& engine);

// Imports the modules the main window's first frame uses; false if one is missing. The loader thread
// has the GUI thread initialise each module's plugin and waits for it: imported up front, while the
// GUI thread waits anyway, no type of the window waits later for a GUI thread busy building the
// services. The imports are the engine's first document, so the engine sets itself up (its
// translations and file selector) then; the document's object is deleted at once.
bool importWindowModules(QQmlApplicationEngine& engine);

// Keeps the engine's file selectors to Qt's dialogs, whose Fusion look is their "+Fusion" variant:
// the app and the other modules ship no variant, and a selector would look one up for every QML
// file, qmldir, loader source and file image the engine resolves, on the loader and the GUI thread
// alike. Once is enough: a second call keeps the engine as it is.
void narrowFileSelectors(QQmlEngine& engine);

// Imports the window's modules (the GUI thread waits for that), narrows the file selectors,
// then starts loading the main window's types, then its content's, on the engine's loader thread,
// so that the work overlaps what the program builds before it loads the window, and the window is
// made while its content's types still load; the components hold those loads until then.
std::vector<std::unique_ptr<QQmlComponent>> preloadMainWindow(QQmlApplicationEngine& engine);

// Loads the main window from the Shell module into the engine, its file selectors narrowed as above,
// however the engine was prepared; `beforeContent` runs on the window
// before its content is built (the colour scheme is set there, on a window of few items).
// `windowProperties` are set on the window before it shows (its place: `MainWindowFrame`).
void loadMainWindow(QQmlApplicationEngine& engine,
                    const std::function<void(QQuickWindow&)>& beforeContent = {},
                    const QVariantMap& windowProperties = {});

// The program: one instance per user, the agent home's services, the app model and its windows.
int runKestrune(int argc, char* argv[]);

} // namespace kestrune

#pragma once

#include <functional>

class QGuiApplication;
class QObject;

namespace kestrune {

class AppModel;

// What the application does as it comes to the front and goes away: on becoming active while
// `isReady`, one later `refreshModels`; on leaving the active state, `persistCaches` at once.
struct ActivationActions {
    std::function<bool()> isReady;
    std::function<void()> refreshModels;
    std::function<void()> persistCaches;
};

// Connects `actions` to the application's state changes for as long as `context` lives.
void followApplicationState(QGuiApplication& application, QObject& context, ActivationActions actions);

// The app model's actions: the refresh runs as a later event that reaches the model only if it
// still exists, and asks for a catalogue fetch (the model throttles it); leaving writes the bound
// session's scrollback and every pending cache row.
ActivationActions appModelActivation(AppModel& model);

} // namespace kestrune

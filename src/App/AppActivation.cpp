/*
 * Compares each application state with the last one seen to find when the program gains or loses
 * the front, and builds the actions run then for the app model.
 */
#include "App/AppActivation.hpp"

#include "App/AppModel.hpp"

#include <QGuiApplication>
#include <QPointer>

namespace kestrune {

void followApplicationState(QGuiApplication& application, QObject& context, ActivationActions actions) {
    const bool activeNow = application.applicationState() == Qt::ApplicationActive;
    QObject::connect(
        &application, &QGuiApplication::applicationStateChanged, &context,
        [actions = std::move(actions), wasActive = activeNow](Qt::ApplicationState state) mutable {
            // Every other state counts as away, so going from inactive to hidden does not persist
            // a second time.
            const bool active = state == Qt::ApplicationActive;
            if (active && !wasActive && actions.isReady()) {
                actions.refreshModels();
            } else if (!active && wasActive) {
                actions.persistCaches();
            }
            // Recorded even when `isReady` refused the refresh, which is then not made up for
            // until the next return to the front.
            wasActive = active;
        });
}

ActivationActions appModelActivation(AppModel& model) {
    QPointer<AppModel> weak(&model);
    return {
        .isReady = [weak] { return weak && weak->isReady(); },
        .refreshModels =
            [weak] {
                // The model can die before the queued call runs, hence the second check inside.
                QMetaObject::invokeMethod(
                    qApp,
                    [weak] {
                        if (weak) {
                            weak->refreshAvailableModels(true);
                        }
                    },
                    Qt::QueuedConnection);
            },
        .persistCaches =
            [weak] {
                if (weak) {
                    weak->persistSessionCaches();
                }
            },
    };
}

} // namespace kestrune

#pragma once

// What the figures over the tests' app harness share: a GUI thread this program drives by hand, and a
// bootstrap waited for on it.
#include "App/AppHarness.hpp"
#include "Figures.hpp"

#include <QObject>

#include <chrono>
#include <functional>
#include <thread>

namespace kestrune::figures {

// Runs the GUI thread's queue `main` until `done`; false after a minute without it. `rest` is what the
// thread does while the queue is empty.
template <typename Queue>
bool pumpUntil(
    Queue& main, const std::function<bool()>& done,
    const std::function<void()>& rest = [] { std::this_thread::yield(); }) {
    const auto deadline = Stopwatch::now() + std::chrono::minutes(1);
    while (!done()) {
        if (Stopwatch::now() > deadline) {
            return false;
        }
        if (main.runPending() == 0) {
            rest();
        }
    }
    return true;
}

// Bootstraps `app` and drives `main` until the bootstrap has finished.
template <typename Queue>
void bootstrapApp(
    testkit::AppHarness& app, Queue& main,
    const std::function<void()>& rest = [] { std::this_thread::yield(); }) {
    bool started = false;
    const QMetaObject::Connection connection =
        QObject::connect(app.model.get(), &AppModel::bootstrapFinished, [&] { started = true; });
    app.model->bootstrap();
    pumpUntil(
        main, [&] { return started; }, rest);
    QObject::disconnect(connection);
}

} // namespace kestrune::figures

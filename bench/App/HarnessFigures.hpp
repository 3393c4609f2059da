#pragma once

// What the figures over the tests' app harness share: the real worker pool beside a GUI thread this
// program drives by hand, and a bootstrap waited for on it.
#include "App/AppHarness.hpp"
#include "Figures.hpp"
#include "Support/Executor.hpp"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace kestrune::figures {

// The harness's setup with the real worker pool, `main` standing for the GUI thread's queue.
inline testkit::AppHarness::Setup drivenSetup(std::shared_ptr<Executor> main) {
    testkit::AppHarness::Setup setup;
    setup.mainExecutor = std::move(main);
    setup.workers = std::make_shared<ThreadPoolExecutor>(4);
    return setup;
}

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

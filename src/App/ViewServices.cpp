/*
 * Keeps one set of executors, clock, paths and HTTP client as a named direct child of a QML
 * engine, which deletes it along with itself. attach() swaps the set, and of() finds it from a QML
 * object or makes a default one.
 */
#include "App/ViewServices.hpp"

#include "App/QtMainExecutor.hpp"

#include <QQmlEngine>

namespace kestrune {

namespace {

constexpr const char* servicesName = "kestrune.viewServices";

} // namespace

ViewServices::ViewServices(AppExecutors executors, std::shared_ptr<Clock> clock, ZoriPaths paths,
                           QObject* parent, std::shared_ptr<HttpClient> http)
    : QObject(parent), executors_(std::move(executors)), clock_(std::move(clock)), paths_(std::move(paths)),
      http_(std::move(http)) {
    setObjectName(servicesName);
}

void ViewServices::attach(QQmlEngine& engine, AppExecutors executors, std::shared_ptr<Clock> clock,
                          ZoriPaths paths, std::shared_ptr<HttpClient> http) {
    // The old set goes first, so the lookup by name finds just one; pointers of() returned earlier
    // end here. On a first attach this deletes null, which does nothing.
    delete engine.findChild<ViewServices*>(servicesName, Qt::FindDirectChildrenOnly);
    new ViewServices(std::move(executors), std::move(clock), std::move(paths), &engine, std::move(http));
}

ViewServices* ViewServices::of(const QObject* qmlObject) {
    QQmlEngine* engine = qmlEngine(qmlObject);
    if (!engine) {
        return nullptr;
    }
    if (auto* services = engine->findChild<ViewServices*>(servicesName, Qt::FindDirectChildrenOnly)) {
        return services;
    }
    // A tool showing views without the program: the GUI thread, two workers of its own.
    AppExecutors executors{std::make_shared<QtMainExecutor>(engine), std::make_shared<ThreadPoolExecutor>(2)};
    // Parented to the engine, so the next call finds this set; its HTTP client stays null.
    return new ViewServices(executors, systemClock(), ZoriPaths::fromEnvironment(), engine);
}

} // namespace kestrune

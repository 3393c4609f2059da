#pragma once

#include "App/AppFlow.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Clock.hpp"
#include "Support/Http.hpp"

#include <QObject>

#include <memory>

class QQmlEngine;

namespace kestrune {

// What view models made by QML need of the program (the GUI thread and the workers, the clock,
// the agent home's layout), kept by the QML engine that shows them: the program attaches its own,
// a test its executors and virtual clock. An engine without any gets one of its own on first use.
class ViewServices : public QObject {
    Q_OBJECT

  public:
    ViewServices(AppExecutors executors, std::shared_ptr<Clock> clock, ZoriPaths paths,
                 QObject* parent = nullptr, std::shared_ptr<HttpClient> http = nullptr);

    // Replaces what `engine` keeps.
    static void attach(QQmlEngine& engine, AppExecutors executors, std::shared_ptr<Clock> clock,
                       ZoriPaths paths, std::shared_ptr<HttpClient> http = nullptr);
    // What the engine of `qmlObject` keeps; null when the object has no engine.
    static ViewServices* of(const QObject* qmlObject);

    const AppExecutors& executors() const { return executors_; }
    const std::shared_ptr<Clock>& clock() const { return clock_; }
    const ZoriPaths& paths() const { return paths_; }
    // The program's client for what the views fetch after a click (web pictures); null: none given.
    const std::shared_ptr<HttpClient>& http() const { return http_; }

  private:
    AppExecutors executors_;
    std::shared_ptr<Clock> clock_;
    ZoriPaths paths_;
    std::shared_ptr<HttpClient> http_;
};

} // namespace kestrune

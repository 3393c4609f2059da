#pragma once

#include "AppHarness.hpp"

#include <QDeadlineTimer>
#include <QtTest>

#include <functional>

namespace kestrune::testkit {

// Pumps both of `app`'s executors until `done`, giving threads outside them (workers, turns, a tool
// waiting on its prompt) time; false after thirty seconds without it. The bound only ends a wait
// for what never comes: a busy machine can take seconds over what an idle one does at once.
inline bool pumpUntil(AppHarness& app, const std::function<bool()>& done) {
    const QDeadlineTimer deadline(30000);
    while (true) {
        app.pump();
        if (done()) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
}

} // namespace kestrune::testkit

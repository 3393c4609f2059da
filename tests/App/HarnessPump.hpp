#pragma once

#include "AppHarness.hpp"

#include <QtTest>

#include <functional>

namespace kestrune::testkit {

// Pumps both of `app`'s executors until `done`, giving threads outside them (workers, turns, a tool
// waiting on its prompt) time; false after about five seconds without it.
inline bool pumpUntil(AppHarness& app, const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        app.pump();
        if (done()) {
            return true;
        }
        QTest::qWait(10);
    }
    return false;
}

} // namespace kestrune::testkit

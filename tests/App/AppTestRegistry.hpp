#pragma once
// Every Qt test class of this folder is built into one program (kestrune-app-tests), its sources
// compiled in batches: a program of its own per class would parse Qt's headers and link the app once
// per class. ctest still runs each class alone in a process of its own, naming it as the first
// argument: `kestrune-app-tests tst_composerbar [test functions...]`.
#include <QtTest>

namespace kestrune::testkit {

using AppTestMain = int (*)(int argc, char* argv[]);

// Adds `main` under `name` (the test's file name); called while the program's statics are built.
bool registerAppTest(const char* name, AppTestMain main);

} // namespace kestrune::testkit

// QTEST_MAIN and QTEST_GUILESS_MAIN for this program: `name` is the test's ctest name.
#define KESTRUNE_APP_TEST_MAIN_WITH(name, TestObject, ...)                                                   \
    static int name##Main(int argc, char* argv[]) {                                                          \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                   \
        __VA_ARGS__                                                                                          \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }                                                                                                        \
    [[maybe_unused]] static const bool name##Registered =                                                    \
        kestrune::testkit::registerAppTest(#name, name##Main);
#define KESTRUNE_APP_TEST_MAIN(name, TestObject)                                                             \
    KESTRUNE_APP_TEST_MAIN_WITH(name, TestObject, QTEST_MAIN_SETUP())
#define KESTRUNE_APP_TEST_GUILESS_MAIN(name, TestObject)                                                     \
    KESTRUNE_APP_TEST_MAIN_WITH(name, TestObject, QTEST_QAPP_SETUP(QCoreApplication))
// A test with a main of its own (an X server of its own, set-up before the application).
#define KESTRUNE_APP_TEST(name, main)                                                                        \
    [[maybe_unused]] static const bool name##Registered = kestrune::testkit::registerAppTest(#name, main);

#pragma once

// QT_FATAL_WARNINGS, kept by the test itself so that one text of Qt's own can pass: under load the
// threaded render loop's animation driver may say "QUnifiedTimer::stopAnimationDriver: driver is not
// running" as it stops, which says nothing of the program's views. Every other warning still ends
// the program at once.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdlib>

namespace kestrune::testkit {

inline constexpr char qtsOwnStopWarning[] = "QUnifiedTimer::stopAnimationDriver: driver is not running";

namespace fatalwarnings {

inline QtMessageHandler forwarded = nullptr;
inline bool fatal = false;

inline void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message == QLatin1String(qtsOwnStopWarning))
        return;
    if (forwarded)
        forwarded(type, context, message);
    if (fatal && (type == QtWarningMsg || type == QtCriticalMsg))
        std::abort();
}

} // namespace fatalwarnings

// Before anything can warn: Qt reads the variable once, at the first message, and would end the
// program on that text too.
inline void takeOverFatalWarnings() {
    fatalwarnings::fatal = qEnvironmentVariableIntValue("QT_FATAL_WARNINGS") != 0;
    qunsetenv("QT_FATAL_WARNINGS");
    fatalwarnings::forwarded = qInstallMessageHandler(&fatalwarnings::handle);
}

// Again once the test framework has put its own handler in: messages reach it, filtered.
inline void keepWarningsFatal() {
    const QtMessageHandler current = qInstallMessageHandler(&fatalwarnings::handle);
    if (current != &fatalwarnings::handle)
        fatalwarnings::forwarded = current;
}

} // namespace kestrune::testkit

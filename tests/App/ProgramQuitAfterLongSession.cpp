// The real program under an X server showing stored sessions longer than its window, each in place
// of the last, then a short one, then quitting: the scrollback lets go of the rows it was still
// making ahead of the view without a word from Qt.
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb kestrune-program-quit-after-long-session
#include "App/AsTheProgram.hpp"
#include "App/FatalWarnings.hpp"

#include "App/AppProgram.hpp"
#include "UI/Session/Screen/FoldedScrollbackModel.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace kestrune;

namespace {

// An answer with a table and code, as a session of reports reads: ten turns of it outrun the window.
const char* reportAnswer = R"(## Results

| Step | Time (ms) | Result |
|---|---:|---|
| parse | 12.5 | ok |
| `render` | 3.25 | **fast** |

```cpp
int main() {
    for (int i = 0; i < 10; ++i) {
        std::printf("%d\n", i);
    }
}
```

The figures above come from the last three runs; **render** stays fast once the cache is warm.
)";

QStringList warnings;
QtMessageHandler shownOn = nullptr;

void keepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtWarningMsg || type == QtCriticalMsg) &&
        message != QLatin1String(testkit::qtsOwnStopWarning))
        warnings.append(message);
    if (shownOn)
        shownOn(type, context, message);
}

constexpr int longSessions = 6;
constexpr int rounds = 4;

SessionScreenModel* screenOf(QQuickWindow& window) {
    auto* item = window.findChild<QQuickItem*>(QStringLiteral("sessionScreen"));
    return item ? item->property("screen").value<SessionScreenModel*>() : nullptr;
}

int rowsShown(QQuickWindow& window) {
    SessionScreenModel* screen = screenOf(window);
    return screen ? screen->folded()->rowCount() : 0;
}

class ProgramQuitAfterLongSession : public QObject {
    Q_OBJECT

  private slots:
    // Whether a row is still being made as the short session takes the list's rows depends on how
    // far the incubation got: a few programs in a row each give it the chance.
    void quitAfterLongSessionsThenAShortOneSaysNothing() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server");
        QStringList longIds;
        for (int session = 0; session < longSessions; ++session)
            longIds.append(testkit::storedSessionIn("projects/reports-" + std::to_string(session),
                                                    "Reports " + std::to_string(session), 10, reportAnswer));
        const QString shortId = testkit::storedSessionIn("projects/short", "Short", 1, reportAnswer);

        for (int round = 0; round < rounds; ++round) {
            warnings.clear();
            shownOn = qInstallMessageHandler(&keepWarnings);
            std::unique_ptr<AppProgram> program;
            QQuickWindow* main = nullptr;
            QVERIFY(testkit::startShown(program, main, QSize(1280, 840)));
            AppModel& model = program->model();
            QTRY_VERIFY_WITH_TIMEOUT(model.rows()->rowCount() == longSessions + 1, 30000);
            for (const QString& id : QStringList{shortId} + longIds + QStringList{shortId}) {
                model.selectSession(id);
                QTRY_VERIFY_WITH_TIMEOUT(model.selectedSessionId() == id && rowsShown(*main) > 0 &&
                                             model.sessionDetailLoadingId().isEmpty(),
                                         60000);
                // As a user reads for a moment: the rows ahead of the view are being made.
                QTest::qWait(300);
            }

            program.reset();
            qInstallMessageHandler(shownOn);
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        }
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramQuitAfterLongSession>(argc, argv);
}

#include "ProgramQuitAfterLongSession.moc"

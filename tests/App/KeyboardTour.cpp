// The real program driven by the keyboard alone, through an X server (xdotool): from the start to a
// sent prompt, a permission sheet answered ("Reject" reached by Tab and pressed by Return), a session
// switch, and the settings window opened and closed, with no mouse event on the way (the keyboard
// goes to the windows through xdotool, as a window manager would give it). The model
// service is a loopback server that asks to run a command, then answers. Run under QT_FATAL_WARNINGS.
// With KESTRUNE_TOUR_SHOTS naming a folder, the window is saved there at each step, for the eye.
#include "AsTheProgram.hpp"

#include "App/AppProgram.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "UI/Shell/RootViewModel.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/StoredSession.hpp"
#include "support/TempDir.hpp"

#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;
using Sheet = RootViewModel::Sheet;

namespace {

// Counts the presses, releases and wheel turns of the mouse any window is sent.
class MouseEventCount : public QObject {
  public:
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            if (watched->isWindowType()) {
                ++count;
            }
            break;
        default:
            break;
        }
        return false;
    }
};

// The agent's reply: one call of the terminal tool, a command that changes the folder, so it asks first.
const char* commandCall =
    "data: {\"choices\": [{\"index\": 0, \"delta\": {\"tool_calls\": [{\"index\": 0, \"id\": \"call_shell\", "
    "\"type\": \"function\", \"function\": {\"name\": \"run_terminal_command\", "
    "\"arguments\": \"{\\\"command\\\":\\\"touch notes.txt\\\"}\"}}]}}]}\n\n"
    "data: {\"choices\": [{\"index\": 0, \"delta\": {}, \"finish_reason\": \"tool_calls\"}]}\n\n"
    "data: [DONE]\n\n";

FakeReply streamedFixture(const char* name) {
    QFile file(QString::fromStdString(fixturePath(std::string("engine/") + name)));
    file.open(QIODevice::ReadOnly);
    return FakeReply::streamed({file.readAll().toStdString()}, {{"Content-Type", "text/event-stream"}});
}

bool key(const char* name) {
    const bool sent = QProcess::execute(QStringLiteral("xdotool"), {"key", "--clearmodifiers", name}) == 0;
    QTest::qWait(200);
    return sent;
}

} // namespace

class KeyboardTour : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("no X server to send real keys to");
        }
        server_.enqueue("/v1/chat/completions",
                        FakeReply::streamed({commandCall}, {{"Content-Type", "text/event-stream"}}));
        server_.enqueue("/v1/chat/completions", streamedFixture("turn_answer.sse"));
        serveModelsFrom(server_.baseUrl(), "keyboard-tour");
        const ZoriPaths paths = ZoriPaths::fromEnvironment();
        SessionStore store([] { return std::string("zori-4.6"); }, paths);
        for (const char* title : {"Beta notes", "Alpha notes"}) {
            ids_.append(QString::fromStdString(
                writeStoredSession(store, (paths.home() / title).string(), title, 1, "Stored answer.")));
        }

        program_ = AppProgram::start(qApp);
        QVERIFY(program_);
        qApp->installEventFilter(&mice_);
        program_->showMainWindow();
        window_ = qobject_cast<QQuickWindow*>(program_->engine().rootObjects().value(0));
        QVERIFY(window_);
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        QProcess::execute(QStringLiteral("xdotool"),
                          {"windowfocus", "--sync", QString::number(window_->winId())});
        QVERIFY(QTest::qWaitForWindowActive(window_));
        QTRY_VERIFY_WITH_TIMEOUT(program_->model().isReady(), 30000);
    }

    void cleanupTestCase() { program_.reset(); }

    void keyboardAlone() {
        AppModel& app = program_->model();
        // Whatever the first start asks (how to work, where) is put away by Escape.
        QTest::qWait(1000);
        for (int i = 0; i < 3 && root()->sheet() != Sheet::NoSheet; ++i) {
            QVERIFY(key("Escape"));
            QTest::qWait(300);
        }
        QCOMPARE(root()->sheet(), Sheet::NoSheet);

        // F6 to the sidebar's list, Down to a session, Return into its composer.
        QVERIFY(key("F6"));
        QTRY_COMPARE(focusedName(), QStringLiteral("sessionList"));
        shoot("sidebar");
        QVERIFY(key("Down"));
        QTRY_VERIFY(ids_.contains(app.selectedSessionId()));
        const QString first = app.selectedSessionId();
        QVERIFY(key("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(), QStringLiteral("kestrune.composer.message"), 10000);

        // A prompt typed and sent: the agent asks to run a command.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", "show the notes"}),
                 0);
        QVERIFY(key("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(root()->sheet(), Sheet::Permission, 20000);
        // The sheet has the keyboard once the focus is inside its dialog.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QQuickItem* up = window_->activeFocusItem(); up != nullptr;
                     up = up->parentItem()) {
                    if (up->inherits("QQuickPopupItem")) {
                        return true;
                    }
                }
                return false;
            }(),
            10000);
        // Keys reach it once it has been in view for a moment.
        QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<QObject*>(QStringLiteral("permissionSheetDialog"))
                                     ->property("takesKeys")
                                     .toBool(),
                                 10000);

        // Tab on to "Reject", the last answer, past whatever else of the sheet takes the keyboard,
        // and Return: the command is refused, not run.
        for (int i = 0; i < 10 && focusedName() != QLatin1String("reject"); ++i) {
            QVERIFY(key("Tab"));
        }
        QCOMPARE(focusedName(), QStringLiteral("reject"));
        QVERIFY(window_->activeFocusItem()->property("visualFocus").toBool());
        shoot("permission-reject-focused");
        QVERIFY(key("Return"));
        QTRY_COMPARE(root()->sheet(), Sheet::NoSheet);
        // The call's result goes back to the model as a refusal.
        const auto resultSent = [&] {
            for (const RecordedRequest& request : server_.requests()) {
                if (request.body.find("\"tool_call_id\":\"call_shell\"") != std::string::npos) {
                    return request.body;
                }
            }
            return std::string();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!resultSent().empty(), 20000);
        const std::string sent = resultSent();
        QVERIFY2(sent.find("reject") != std::string::npos || sent.find("denied") != std::string::npos ||
                     sent.find("declined") != std::string::npos,
                 sent.c_str());
        QTRY_VERIFY_WITH_TIMEOUT(app.activeSessionSnapshot() && !app.activeSessionSnapshot()->isRunning,
                                 20000);

        // Ctrl+Page Down shows the other session.
        QVERIFY(key("ctrl+Next"));
        QTRY_VERIFY(app.selectedSessionId() != first && ids_.contains(app.selectedSessionId()));

        // Ctrl+, opens the settings, Ctrl+W closes them, and the main window has the keyboard back.
        QVERIFY(key("ctrl+comma"));
        auto* settings = window_->findChild<QQuickWindow*>(QStringLiteral("settings"));
        QTRY_VERIFY(settings != nullptr && settings->isActive());
        QVERIFY(key("Tab"));
        shoot("settings-tab", settings);
        QVERIFY(key("ctrl+w"));
        QTRY_VERIFY(!settings->isVisible());
        // Under Xvfb no window manager hands the keyboard back to the main window; the desktop would.
        QProcess::execute(QStringLiteral("xdotool"),
                          {"windowfocus", "--sync", QString::number(window_->winId())});
        QTRY_VERIFY(window_->isActive());

        QCOMPARE(mice_.count, 0);
    }

  private:
    void shoot(const char* name, QQuickWindow* window = nullptr) {
        const QString folder = qEnvironmentVariable("KESTRUNE_TOUR_SHOTS");
        if (!folder.isEmpty()) {
            QTest::qWait(300);
            (window ? window : window_)
                ->grabWindow()
                .save(folder + QLatin1Char('/') + QLatin1String(name) + ".png");
        }
    }
    RootViewModel* root() const {
        return window_->findChild<QQuickItem*>(QStringLiteral("rootView"))
            ->property("model")
            .value<RootViewModel*>();
    }
    QString focusedName() const {
        const QQuickItem* focused = window_->activeFocusItem();
        return focused ? focused->objectName() : QString();
    }

    FakeHttpServer server_;
    QStringList ids_;
    MouseEventCount mice_;
    std::unique_ptr<AppProgram> program_;
    QQuickWindow* window_ = nullptr;
};

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<KeyboardTour>(argc, argv);
}

#include "KeyboardTour.moc"

// The real program under an X server with a model server of one's own on loopback that lists many
// models (5,000 unless KESTRUNE_MODEL_COUNT says), none of them the stored session's. Real keys
// through xdotool: Ctrl+N shows a new session; the model menu opens by Return with the current model
// highlighted and its field taking the keyboard, typed words narrow it to one row, Return chooses it.
// The window makes rows only for the models in view. It prints, for Ctrl+N and for the menu opened,
// narrowed and chosen, the wall time and the GUI thread's CPU time (from /proc/self/task/<id>/schedstat)
// and its longest stall: the figures of bench/model-menu, whose aim is that Ctrl+N costs the same
// with 5 or 10,000 models.
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb kestrune-program-long-model-list
#include "AsTheProgram.hpp"
#include "GuiStallWatch.hpp"
#include "VisibleItems.hpp"

#include "App/AppProgram.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "UI/Session/Desk/SessionToolbarModel.hpp"
#include "support/ListingModelServer.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <cstdio>
#include <fstream>
#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

constexpr int patience = 60000;

std::size_t modelCount() {
    const int asked = qEnvironmentVariableIntValue("KESTRUNE_MODEL_COUNT");
    return asked > 0 ? static_cast<std::size_t>(asked) : 5000;
}

std::vector<std::string> listedIds() {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < modelCount(); ++i) {
        ids.push_back("org/model-" + std::to_string(i) + ":Q4_K_M");
    }
    return ids;
}

// The CPU time the calling thread (the GUI thread: the test runs on it) has had, in milliseconds.
double guiCpuMilliseconds() {
    static const long thread = syscall(SYS_gettid);
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    double nanoseconds = 0;
    stat >> nanoseconds;
    return nanoseconds / 1e6;
}

bool key(const char* name) {
    return QProcess::execute(QStringLiteral("xdotool"), {"key", "--clearmodifiers", name}) == 0;
}

bool typeText(const QString& text) {
    return QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "30", text}) == 0;
}

// The model menu's rows made anywhere in the window.
qsizetype modelRows(QQuickWindow* window) {
    return namedItems(window->contentItem(), "modelMenuRow").size();
}

// Lets the start's work settle: until the GUI thread has turned its loop for a second with no stall
// over 250 ms, or 20 seconds have passed (a busy machine stalls it now and then whatever it runs).
void settle(GuiStallWatch& stalls) {
    for (int second = 0; second < 20; ++second) {
        stalls.reset();
        QTest::qWait(1000);
        if (stalls.longest() < std::chrono::milliseconds(250)) {
            return;
        }
    }
}

// Wall and GUI-thread CPU time of a step, and the GUI thread's longest stall in it.
class Step {
  public:
    explicit Step(GuiStallWatch& stalls) : stalls_(stalls), cpu_(guiCpuMilliseconds()) {
        stalls_.reset();
        wall_.start();
    }
    void print(const char* what) const {
        std::printf("%-44s %7lld ms wall, %8.1f ms GUI-thread CPU, longest stall %5lld ms\n", what,
                    wall_.elapsed(), guiCpuMilliseconds() - cpu_,
                    static_cast<long long>(stalls_.longest().count()));
        std::fflush(stdout);
    }

  private:
    GuiStallWatch& stalls_;
    double cpu_;
    QElapsedTimer wall_;
};

} // namespace

class ProgramLongModelList : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("needs an X server");
        }
    }

    void ctrlNAndTheModelMenuByKeys() {
        ListingModelServer server(listedIds());
        qputenv("ZORI_CLI_CHAT_PROXY_BASE_URL", QByteArray::fromStdString(server.baseUrl()));
        qunsetenv("VEZ_API_KEY");
        const QString stored = storedSessionIn("Models", "Many models", 1, "Stored.");
        std::printf("%zu models listed; GUI-thread CPU at start %.1f ms\n", modelCount(),
                    guiCpuMilliseconds());

        std::unique_ptr<AppProgram> program;
        QQuickWindow* window = nullptr;
        QVERIFY(startShown(program, window, QSize(1280, 840)));
        AppModel& app = program->model();
        QProcess::execute(QStringLiteral("xdotool"),
                          {"windowfocus", "--sync", QString::number(window->winId())});
        QVERIFY(QTest::qWaitForWindowActive(window));
        app.selectSession(stored);
        QTRY_VERIFY_WITH_TIMEOUT(app.boundSession() && app.boundSession()->id() == stored.toStdString(),
                                 patience);
        QTRY_COMPARE_WITH_TIMEOUT(app.modelServerListing().ids.size(), modelCount(), patience);
        auto* toolbar = window->findChild<QQuickItem*>(QStringLiteral("sessionToolbar"))
                            ->property("toolbar")
                            .value<SessionToolbarModel*>();
        GuiStallWatch stalls;
        settle(stalls);

        // Ctrl+N: the new session shows and is drawn (a hang guard of minutes, not a bound on its time).
        const QString before = app.selectedSessionId();
        {
            const Step step(stalls);
            QVERIFY(key("ctrl+n"));
            QTRY_VERIFY_WITH_TIMEOUT(app.selectedSessionId() != before && app.activeSessionSnapshot() &&
                                         app.boundSession() &&
                                         app.boundSession()->id() == app.selectedSessionId().toStdString(),
                                     4 * patience);
            QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
            window->update();
            QVERIFY(drawn.wait(patience));
            step.print("Ctrl+N to the new session drawn");
        }
        // Closed, the menu holds no row of the list.
        QCOMPARE(modelRows(window), 0);

        // The menu by keys: Return on the model's face opens it, the field has the keyboard.
        auto* picker = window->findChild<QQuickItem*>(QStringLiteral("tw.model"));
        auto* menu = picker->property("menu").value<QObject*>();
        auto* field = window->findChild<QQuickItem*>(QStringLiteral("modelFilterField"));
        auto* list = window->findChild<QQuickItem*>(QStringLiteral("modelMenuList"));
        QVERIFY(picker && menu && field && list);
        settle(stalls);
        picker->forceActiveFocus(Qt::TabFocusReason);
        QTRY_COMPARE(window->activeFocusItem(), picker);
        {
            const Step step(stalls);
            QVERIFY(key("Return"));
            QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool() && field->hasActiveFocus(), patience);
            step.print("Return to the model menu open");
        }
        QTRY_VERIFY_WITH_TIMEOUT(modelRows(window) > 0, patience);
        const qsizetype drawnRows = modelRows(window);
        QVERIFY2(drawnRows > 0 && drawnRows < 60, qPrintable(QString::number(drawnRows)));
        std::printf("rows made for the open menu: %lld of %zu models\n", static_cast<long long>(drawnRows),
                    modelCount());
        shootWhenAsked(*window, "KESTRUNE_MODEL_MENU_SHOTS", QStringLiteral("model-menu-open-light"));

        // Typed words narrow it to the last model; Return chooses it.
        const std::string last = "org/model-" + std::to_string(modelCount() - 1) + ":Q4_K_M";
        {
            const Step step(stalls);
            QVERIFY(typeText(QString::fromStdString("model-" + std::to_string(modelCount() - 1) + ":")));
            QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 1, patience);
            step.print("typing the last model's number, to one row");
        }
        shootWhenAsked(*window, "KESTRUNE_MODEL_MENU_SHOTS", QStringLiteral("model-menu-narrowed-light"));
        {
            const Step step(stalls);
            QVERIFY(key("Return"));
            QTRY_VERIFY_WITH_TIMEOUT(!menu->property("visible").toBool(), patience);
            QTRY_VERIFY_WITH_TIMEOUT(toolbar->modelTitle().startsWith(QString::fromStdString(last + " (")),
                                     patience);
            step.print("Return to the model chosen");
        }
        QCOMPARE(app.sessionChrome().modelId, QString::fromStdString(last));
        QTRY_COMPARE_WITH_TIMEOUT(modelRows(window), 0, patience);
    }
};

int main(int argc, char* argv[]) {
    return kestrune::testkit::runAsTheProgram<ProgramLongModelList>(argc, argv);
}

#include "ProgramLongModelList.moc"

// Real keys from the X server (xdotool under an Xvfb the test starts) in the rules-file editor:
// typing and Return go into the editor once it took the focus, Ctrl+S saves from there.
#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/ViewServices.hpp"
#include "AppTestRegistry.hpp"
#include "RealKeys.hpp"
#include "Support/Executor.hpp"
#include "UI/Sheets/AgentsFileEditorModel.hpp"
#include "support/TempDir.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <fstream>
#include <sstream>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Only the path comes from the test. The body is fixed and has to match the text the test writes
// to the file.
const char* const editorKeysPage = R"(
import QtQuick
import Kestrune.Sheets
Window {
    id: window
    required property string path
    width: 900
    height: 720
    visible: true
    AgentsFileEditorSheet {
        objectName: "sheet"
        anchors.fill: parent
        title: "Global AGENTS.md"
        path: window.path
        body: "rules"
        isGlobal: true
    }
}
)";

} // namespace

// Here the keys come from another process, so nothing can be stepped by hand as with a manual
// executor. The test runs real executors and waits with the retrying checks, which keep the event
// loop going.
class AgentsFileEditorRealKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void ctrlSSavesFromTheEditor() {
        // Another platform plugin would never receive keys sent through X, so the test is skipped
        // there and doesn't fail.
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("no X server to send real keys (Xvfb or xdotool missing)");
        }
        TempDir dir;
        const auto path = dir.write("AGENTS.md", "rules");
        QQmlEngine engine;
        addViewModules(engine);
        ViewServices::attach(
            engine, {std::make_shared<QtMainExecutor>(&engine), std::make_shared<ThreadPoolExecutor>(1)},
            std::make_shared<VirtualClock>(), ZoriPaths(dir.path() / "zori", dir.path() / "s"));
        QQmlComponent component(&engine);
        component.setData(editorKeysPage, QUrl(QStringLiteral("qrc:/tests/EditorKeys.qml")));
        // Declared after the engine so that it is destroyed before it.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"path", QString::fromStdString(path.string())}})));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The keys below name no window, so X hands them to the one with the input focus. The
        // window has to be exposed before it can take that.
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(window->winId())}));
        // xdotool returns once the X server has moved the focus, but Qt learns of it through an
        // event that still has to be handled.
        QTRY_VERIFY(window->isActive());
        auto* sheet = window->findChild<QQuickItem*>(QStringLiteral("sheet"));
        auto* editor = sheet->findChild<QQuickItem*>(QStringLiteral("editor"));
        auto* model = sheet->findChild<AgentsFileEditorModel*>(QStringLiteral("agentsFileEditorModel"));
        QSignalSpy saved(sheet, SIGNAL(saved(QString)));
        // Keys sent before the editor has the focus would go elsewhere and are not sent again.
        QTRY_VERIFY(editor->hasActiveFocus());

        QVERIFY(xdotool({"key", "ctrl+End", "Return"}));
        QVERIFY(xdotool({"type", "--delay", "20", "more"}));
        QTRY_COMPARE(model->draft(), QStringLiteral("rules\nmore"));
        // By now the Return has been handled too, as "more" came after it, so 0 shows that it
        // didn't save.
        QCOMPARE(saved.count(), 0);
        QVERIFY(xdotool({"key", "ctrl+s"}));
        QTRY_COMPARE(saved.count(), 1);
        // Read once, without a retry: the text has to be on disk by the time saved() is emitted.
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        QCOMPARE(text.str(), std::string("rules\nmore"));
    }
};

KESTRUNE_APP_TEST(tst_agentsfileeditorrealkeys, execOnOwnXServer<AgentsFileEditorRealKeysTest>)

#include "tst_agentsfileeditorrealkeys.moc"

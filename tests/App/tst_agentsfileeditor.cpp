// The rules-file editor sheet: what Save writes and when the sheet stays, the keys (Return, Ctrl+S,
// Escape, Return on a focused button), the focus going into the editor, and "Show in File Manager"
// reaching the desktop's file manager (a fake one on a private session bus).
#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "AppTestRegistry.hpp"
#include "Support/Executor.hpp"
#include "UI/Sheets/AgentsFileEditorModel.hpp"
#include "support/TempDir.hpp"

#include "FileManagerOnTheBus.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Binary mode brings the bytes back unchanged, so line ends compare exactly. A file that can't be
// opened gives an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The three required properties have to be passed at creation, or no window comes out of it. The
// object name is what findChild looks for later.
const char* const page = R"(
import QtQuick
import Kestrune.Sheets
Window {
    id: window
    required property string path
    required property string body
    required property bool isGlobal
    width: 900
    height: 720
    visible: true
    AgentsFileEditorSheet {
        objectName: "sheet"
        anchors.fill: parent
        title: window.isGlobal ? "Global AGENTS.md" : "ws/AGENTS.md"
        path: window.path
        body: window.body
        isGlobal: window.isGlobal
    }
}
)";

// The sheet on `path` (its text `body`) in a window of its own; the write runs when the test pumps.
struct EditorWindow {
    // Builds the window in a fixed order: modules and services go into the engine before the
    // component loads, then the items are looked up, the spies connected and the window activated.
    // Tests check `shown` first, because the other pointers are only good when it is true.
    EditorWindow(const std::filesystem::path& path, const QString& body, bool isGlobal = false) {
        addViewModules(engine);
        // Both executors are manual, so work handed to them stays queued until pump() and a test
        // can look at the state in between. The paths given here lie beside the edited file,
        // inside the test's temporary folder.
        ViewServices::attach(engine, {main, workers}, std::make_shared<VirtualClock>(),
                             ZoriPaths(path.parent_path() / "zori", path.parent_path() / "support"));
        QQmlComponent component(&engine);
        component.setData(page, QUrl(QStringLiteral("qrc:/tests/EditorWindow.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{"path", QString::fromStdString(path.string())}, {"body", body}, {"isGlobal", isGlobal}})));
        // A page that fails to load leaves `shown` false and the item pointers null, so the test
        // stops at its first check with the QML errors in the log.
        if (!window) {
            qWarning() << component.errors();
            return;
        }
        sheet = window->findChild<QQuickItem*>(QStringLiteral("sheet"));
        model = sheet->findChild<AgentsFileEditorModel*>(QStringLiteral("agentsFileEditorModel"));
        editor = sheet->findChild<QQuickItem*>(QStringLiteral("editor"));
        // The string form of the signal is needed because the sheet is a QML type with no C++
        // class to name. Connecting before activation means that nothing emitted from then on is
        // missed.
        finished = std::make_unique<QSignalSpy>(sheet, SIGNAL(finished()));
        saved = std::make_unique<QSignalSpy>(sheet, SIGNAL(saved(QString)));
        window->requestActivate();
        // Key clicks and active focus depend on an active window, so the constructor waits for it
        // here.
        shown = QTest::qWaitForWindowActive(window.get());
    }

    void pump() {
        // The plus runs both queues in each round, where a logical "or" would skip the second one.
        // Work on one executor may post to the other, so the loop ends only after a round in which
        // neither had anything to run.
        while (workers->runPending() + main->runPending() > 0) {
        }
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.get(), Qt::Key(key), modifiers);
    }
    void type(const QString& text) {
        // Each character is a separate key click that lands wherever the focus is, unlike
        // setDraft(). Characters outside Latin-1 would turn into 0, so the text has to stay within
        // it.
        for (QChar c : text) {
            QTest::keyClick(window.get(), c.toLatin1());
        }
    }
    // The focus arrives some time after the window shows, so this keeps the event loop running for
    // up to a second and returns false if it never comes.
    bool editorFocused() {
        return QTest::qWaitFor([&] { return editor->hasActiveFocus(); }, 1000);
    }
    // The name must belong to an item inside the sheet, as the result is used directly.
    void focus(const char* name) { sheet->findChild<QQuickItem*>(QLatin1String(name))->forceActiveFocus(); }

    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    QQmlEngine engine;
    // Declared after the engine and before the spies: members are destroyed in reverse, so the
    // spies go first, then the window, and the engine last. QML objects must not outlive their
    // engine.
    std::unique_ptr<QQuickWindow> window;
    // These three belong to the window's object tree and are valid only as long as it is.
    QQuickItem* sheet = nullptr;
    QQuickItem* editor = nullptr;
    AgentsFileEditorModel* model = nullptr;
    std::unique_ptr<QSignalSpy> finished;
    std::unique_ptr<QSignalSpy> saved;
    bool shown = false;
};

} // namespace

class AgentsFileEditorTest : public QObject {
    Q_OBJECT

  private slots:
    // The bus has to be up before the file manager can register on it. If either check fails, Qt
    // Test runs none of the test functions.
    void initTestCase() {
        bus_.emplace();
        QVERIFY(bus_->started());
        fileManager_.emplace();
        QVERIFY(fileManager_->registered());
    }

    // Reverse order of the setup, so the file manager leaves while its bus still runs.
    void cleanupTestCase() {
        fileManager_.reset();
        bus_.reset();
    }

    // The draft is written as typed, also empty, into a folder made for it; the sheet reports the
    // file once and closes. Save waits while the write runs.
    void saveWritesTheDraftAsTyped_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("draft");
        QTest::newRow("empty draft") << "AGENTS.md"
                                     << "";
        // The leading spaces, the blank line and the trailing newline would each show up a Save
        // that trims or tidies the text.
        QTest::newRow("missing folder") << "deep/er/AGENTS.md"
                                        << "  keep\n\nspaces  \n";
    }
    void saveWritesTheDraftAsTyped() {
        QFETCH(QString, relative);
        QFETCH(QString, draft);
        TempDir dir;
        // In the "empty draft" row this old text is what Save has to replace. Without it an empty
        // read could also mean that no file was written.
        dir.write("AGENTS.md", "old rules");
        const auto path = dir.path() / relative.toStdString();
        EditorWindow sheet(path, QStringLiteral("old rules"));
        QVERIFY(sheet.shown);
        // The draft starts from the body passed in, not from the disk: in the "missing folder" row
        // there is no file at the path yet.
        QCOMPARE(sheet.model->draft(), QStringLiteral("old rules"));
        sheet.model->setDraft(draft);
        sheet.model->save();
        // Nothing has been pumped, so the write is still queued and the saving state can be seen.
        QVERIFY(sheet.model->isSaving());
        QVERIFY(!sheet.sheet->findChild<QQuickItem*>(QStringLiteral("saveButton"))->isEnabled());
        sheet.model->save(); // waits for the first
        sheet.pump();
        QCOMPARE(readFile(path), draft.toStdString());
        // Two calls to save() give one report, so the second neither wrote again nor queued up
        // behind the first.
        QCOMPARE(sheet.saved->count(), 1);
        QCOMPARE(sheet.saved->at(0).at(0).toString(), QString::fromStdString(path.string()));
        QCOMPARE(sheet.finished->count(), 1);
    }

    // A write that fails keeps the sheet, the draft and the error in red; once the cause is gone the
    // next Save clears the line and reports the file once.
    void aFailedWriteKeepsTheSheet() {
        TempDir dir;
        // The parent of the path is a regular file, so no folder can be made there. Unlike a
        // permission bit, this also stops a test run as root.
        const auto blocker = dir.write("rules", "a file where the folder should be");
        const auto path = blocker / "AGENTS.md";
        EditorWindow sheet(path, QString());
        QVERIFY(sheet.shown);
        sheet.model->setDraft(QStringLiteral("new rules"));
        sheet.model->save();
        sheet.pump();
        QVERIFY(!sheet.model->saveError().isEmpty());
        QVERIFY(sheet.sheet->findChild<QQuickItem*>(QStringLiteral("saveError"))->isVisible());
        QCOMPARE(sheet.finished->count(), 0);
        QCOMPARE(sheet.saved->count(), 0);
        QCOMPARE(sheet.model->draft(), QStringLiteral("new rules"));

        // With the file gone, `rules` can become a folder. The draft isn't set again, so the
        // second Save has to use the one that was kept.
        std::filesystem::remove(blocker);
        sheet.model->save();
        sheet.pump();
        QVERIFY(sheet.model->saveError().isEmpty());
        QCOMPARE(readFile(path), std::string("new rules"));
        // The spies count over both saves, so 1 here belongs to the second alone.
        QCOMPARE(sheet.saved->count(), 1);
        QCOMPARE(sheet.finished->count(), 1);
    }

    // The editor has the focus shortly after the sheet shows: typing goes into it, Return adds a
    // line there, Ctrl+S saves from the editor, Escape leaves without writing.
    void keysInTheEditor() {
        TempDir dir;
        const auto path = dir.write("AGENTS.md", "rules");
        {
            // The inner block closes the first window before the second one opens and needs to be
            // active.
            EditorWindow sheet(path, QStringLiteral("rules"));
            QVERIFY(sheet.shown);
            QVERIFY(sheet.editorFocused());
            // Moves the cursor behind the last character, so that Return and "more" turn "rules"
            // into "rules\nmore" whatever the starting position.
            sheet.key(Qt::Key_End, Qt::ControlModifier);
            sheet.key(Qt::Key_Return);
            sheet.type(QStringLiteral("more"));
            QCOMPARE(sheet.model->draft(), QStringLiteral("rules\nmore"));
            QCOMPARE(sheet.finished->count(), 0);
            sheet.key(Qt::Key_Escape);
            QCOMPARE(sheet.finished->count(), 1);
            // A write queued by Escape would run now, so the unchanged file proves that there was
            // none.
            sheet.pump();
            QCOMPARE(readFile(path), std::string("rules"));
        }
        EditorWindow sheet(path, QStringLiteral("rules"));
        QVERIFY(sheet.shown);
        QVERIFY(sheet.editorFocused());
        sheet.key(Qt::Key_End, Qt::ControlModifier);
        sheet.type(QStringLiteral("!"));
        sheet.key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(sheet.model->isSaving());
        sheet.pump();
        QCOMPARE(readFile(path), std::string("rules!"));
        QCOMPARE(sheet.saved->count(), 1);
    }

    // Return on a focused button presses that button; Return elsewhere outside the editor saves.
    void returnPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("finished");
        QTest::newRow("Cancel") << "cancelButton" << false << 1;
        QTest::newRow("Save") << "saveButton" << true << 1;
        QTest::newRow("Show in File Manager") << "revealButton" << false << 0;
    }
    void returnPressesTheFocusedButton() {
        QFETCH(QString, button);
        QFETCH(bool, written);
        QFETCH(int, finished);
        TempDir dir;
        const auto path = dir.write("AGENTS.md", "rules");
        EditorWindow sheet(path, QStringLiteral("rules"));
        QVERIFY(sheet.shown);
        // Waiting here keeps the sheet's own late focus change from taking the focus back from the
        // button chosen below.
        QVERIFY(sheet.editorFocused());
        // The draft must differ from the file, or a written and an unwritten file would look
        // alike.
        sheet.model->setDraft(QStringLiteral("changed"));
        sheet.focus(button.toUtf8().constData());
        sheet.key(Qt::Key_Return);
        sheet.pump();
        QCOMPARE(readFile(path) == "changed", written);
        QCOMPARE(sheet.finished->count(), finished);
    }

    void showInFileManagerSelectsTheFile() {
        TempDir dir;
        const auto path = dir.write("ws/AGENTS.md", "rules");
        EditorWindow sheet(path, QStringLiteral("rules"));
        QVERIFY(sheet.shown);
        auto* reveal = sheet.sheet->findChild<QQuickItem*>(QStringLiteral("revealButton"));
        QCOMPARE(reveal->property("text").toString(), QStringLiteral("Show in File Manager"));
        // The fake file manager is shared by the whole class and may already hold entries, such as
        // one from the "Show in File Manager" row above, so only the growth is compared.
        const qsizetype before = fileManager_->shown().size();
        QMetaObject::invokeMethod(reveal, "clicked");
        // The request crosses the bus, so the check is retried while events are handled.
        QTRY_COMPARE(fileManager_->shown().size(), before + 1);
        QCOMPARE(fileManager_->shown().last(),
                 QUrl::fromLocalFile(QString::fromStdString(path.string())).toString());
        QCOMPARE(sheet.finished->count(), 0);
    }

    // Both rounds use the same path and an empty body, so only the flag can account for the
    // different symbol.
    void theSymbolNamesTheKindOfFile() {
        TempDir dir;
        const auto path = dir.write("AGENTS.md", "");
        for (bool isGlobal : {true, false}) {
            EditorWindow sheet(path, QString(), isGlobal);
            QVERIFY(sheet.shown);
            QCOMPARE(sheet.sheet->findChild<QQuickItem*>(QStringLiteral("targetSymbol"))->property("symbol"),
                     QVariant(isGlobal ? QStringLiteral("globe") : QStringLiteral("doc.text.fill")));
        }
    }

  private:
    // Optional, so that both start in initTestCase(), where a failure can be reported, and not
    // with the test object.
    std::optional<PrivateSessionBus> bus_;
    std::optional<FileManagerOnTheBus> fileManager_;
};

KESTRUNE_APP_TEST_MAIN(tst_agentsfileeditor, AgentsFileEditorTest)
#include "tst_agentsfileeditor.moc"

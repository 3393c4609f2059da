// The sheets that answer the agent's prompts (permission, questions, terminal tools), each in a window
// of its own as the window's sheet host shows it, over the real brokers: every answer reaches the item
// its sheet showed, only keys the sheet binds answer anything, and a sheet whose item is gone is done.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "DrawnText.hpp"
#include "FocusRing.hpp"
#include "HarnessPump.hpp"
#include "RealInput.hpp"
#include "ShownMainWindow.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "Support/ShownText.hpp"
#include "Tools/Permissions/PermissionBroker.hpp"
#include "Tools/Questions/AskUserBridge.hpp"
#include "Tools/ToolNotifications.hpp"
#include "UI/Shared/DesignSystem/Theme.hpp"
#include "UI/Sheets/AskUserSheetModel.hpp"
#include "UI/Sheets/PermissionSheetModel.hpp"
#include "UI/Sheets/SettingsViewModel.hpp"
#include "UI/Sheets/TerminalToolsSheetModel.hpp"
#include "UI/Sheets/TextChunks.hpp"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>
#include <QtTest>

#include <future>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(kestrune::PermissionDecision)

namespace {

// Ends, when a check fails early, every wait a test started, so no thread outlives it.
struct StopOnExit {
    std::stop_source& stop;
    ~StopOnExit() { stop.request_stop(); }
};

// The terminal tools off and the agent asking to turn them on for `command`: the request waits on
// a thread of its own until it is answered or the test ends.
struct WaitingTerminalRequest {
    explicit WaitingTerminalRequest(std::string command = "make") {
        app.model->setShellToolsEnabled(false);
        TerminalToolsEnableBroker& broker = *app.core->terminalToolsBroker();
        ran = std::async(std::launch::async, [&broker, command = std::move(command), this] {
            return broker.requestEnable(command, giveUp.get_token());
        });
    }
    // Ends the wait before the future's end joins its thread.
    ~WaitingTerminalRequest() { giveUp.request_stop(); }

    bool shown() {
        return pumpUntil(app, [&] { return app.model->pendingEnableTerminalTools().present(); });
    }

    AppHarness app;
    std::stop_source giveUp;
    std::future<bool> ran;
};

template <typename T> bool isReady(const std::future<T>& future) {
    return future.wait_for(0s) == std::future_status::ready;
}

PermissionRequest permission(std::string id, std::string sessionId, std::string tool = "read_file",
                             std::string detail = "src/main.cpp") {
    return PermissionRequest(std::move(id), std::move(sessionId), std::move(tool), "Read a file",
                             std::move(detail), false);
}

// A terminal command waiting for its answer, as the model sent it.
void askToRun(AppHarness& app, const QString& command) {
    const QString arguments = QString::fromUtf8(QJsonDocument(QJsonObject{{"command", command}}).toJson());
    app.core->permissionBroker()->submit(
        permission("A", "s1", "run_terminal_command", arguments.toStdString()));
    app.pump();
}

AskUserOption option(std::string label, std::string description = "") {
    return {"o-" + label, label, std::move(description), std::nullopt};
}

AskUserQuestion question(std::string id, std::string text, std::vector<std::string> labels,
                         bool multiSelect = false, std::optional<std::string> header = std::nullopt) {
    AskUserQuestion asked{std::move(id), std::move(text), std::move(header), {}, multiSelect};
    for (std::string& label : labels) {
        asked.options.push_back(option(std::move(label)));
    }
    return asked;
}

// The command as the sheet's box draws it.
QString shownCommand(const QString& command) {
    return QString::fromStdString(shownForDecision(command.toStdString()).text);
}

bool sheetKeysAreReal() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// The key as xdotool names it, modifiers first.
QString xdotoolKey(int key, Qt::KeyboardModifiers modifiers) {
    static const QHash<int, QString> names{{Qt::Key_Tab, "Tab"},        {Qt::Key_Return, "Return"},
                                           {Qt::Key_Enter, "KP_Enter"}, {Qt::Key_Space, "space"},
                                           {Qt::Key_Escape, "Escape"},  {Qt::Key_Down, "Down"},
                                           {Qt::Key_Up, "Up"}};
    QString name = names.value(key);
    for (const auto& [modifier, word] : {std::pair{Qt::ShiftModifier, "shift+"},
                                         {Qt::AltModifier, "alt+"},
                                         {Qt::ControlModifier, "ctrl+"}}) {
        if (modifiers.testFlag(modifier)) {
            name.prepend(QLatin1String(word));
        }
    }
    return name;
}

// One sheet of Kestrune.Sheets filling a window of its own, given its item once, as the host does.
// Under xcb its keys are real ones through the X server (xdotool), else key events.
struct SheetWindow {
    SheetWindow(QQmlEngine& engine, const char* type, const char* property, const QVariant& item) {
        addViewModules(engine);
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Kestrune.Sheets\n"
                                         "Window { width: 560; height: 760; visible: true\n"
                                         "  %1 { objectName: \"sheet\"; anchors.fill: parent } }")
                              .arg(QLatin1String(type))
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/tests/SheetWindow.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            qWarning() << component.errors();
            return;
        }
        sheet = window->findChild<QQuickItem*>(QStringLiteral("sheet"));
        sheet->setProperty(property, item);
        finished = std::make_unique<QSignalSpy>(sheet, SIGNAL(finished()));
        shown = QTest::qWaitForWindowExposed(window.get()) && testkit::giveKeyboard(window.get()) &&
                sheet->hasActiveFocus();
    }

    QQuickItem* item(const char* name) const { return sheet->findChild<QQuickItem*>(QLatin1String(name)); }
    template <typename Model> Model* model() const {
        return sheet->findChild<Model*>(QStringLiteral("sheetModel"));
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (sheetKeysAreReal()) {
            QProcess::execute(QStringLiteral("xdotool"),
                              {"key", "--clearmodifiers", xdotoolKey(key, modifiers)});
            QTest::qWait(150);
        } else {
            QTest::keyClick(window.get(), Qt::Key(key), modifiers);
        }
    }
    void keys(const QList<int>& sequence) {
        for (int each : sequence) {
            key(each);
        }
    }
    void type(const QString& text) {
        for (QChar c : text) {
            QTest::keyClick(window.get(), c.toLatin1());
        }
    }
    QString focusedName() const {
        QQuickItem* focused = window->activeFocusItem();
        return focused ? focused->objectName() : QString();
    }

    std::unique_ptr<QQuickWindow> window;
    QQuickItem* sheet = nullptr;
    std::unique_ptr<QSignalSpy> finished;
    bool shown = false;
};

QVariant shownPermission(AppModel& model) {
    return QVariant::fromValue(model.pendingPermission());
}
QVariant shownPrompt(AppModel& model) {
    return QVariant::fromValue(model.pendingAskUser());
}
QVariant shownTerminalRequest(AppModel& model) {
    return QVariant::fromValue(model.pendingEnableTerminalTools());
}

// The permission sheet of one terminal command the model asked to run, in a window of its own.
struct CommandSheet {
    explicit CommandSheet(const QString& command)
        : sheet(engine, "PermissionSheet", "request", (askToRun(app, command), shownPermission(*app.model))) {
    }
    // The text of the command's box, as drawn.
    QQuickItem* boxText() const {
        return testkit::findItem(sheet.item("command"), QStringLiteral("boxText"));
    }

    AppHarness app;
    QQmlEngine engine;
    SheetWindow sheet;
};

// A question sheet's model on its own, over a prompt no app shows.
struct Choices {
    explicit Choices(std::vector<AskUserQuestion> questions) {
        model.setPrompt(AskUserPromptValue(AskUserPrompt{"p", "s", std::move(questions)}));
    }
    void click(const char* questionId, const char* label) {
        model.toggle(QLatin1String(questionId), QString::fromUtf8(label));
    }
    QStringList selected(const char* questionId) const {
        QStringList labels = model.selections().value(QLatin1String(questionId)).toStringList();
        labels.sort();
        return labels;
    }
    AskUserSheetModel model;
};

const QString exactCommandHelp =
    QStringLiteral("Remember this exact shell command for this workspace — survives app restart.");

// Runs `then` once, when `object` emits `signal`.
class OnSignal : public QObject {
    Q_OBJECT

  public:
    OnSignal(QObject* object, const char* signal, std::function<void()> then) : then_(std::move(then)) {
        connect(object, signal, this, SLOT(fire()));
    }

  private slots:
    void fire() {
        if (then_) {
            std::exchange(then_, nullptr)();
        }
    }

  private:
    std::function<void()> then_;
};

// A key queued for the window as a key pressed into a busy one is, delivered once the window's
// thread next looks at its events: through the X server under xcb, else as a key event then.
struct QueuedKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};
void queueKey(QWindow* window, const QueuedKey& key) {
    if (sheetKeysAreReal()) {
        QProcess::execute(QStringLiteral("xdotool"), {"key", "--clearmodifiers", QLatin1String(key.name)});
        return;
    }
    QMetaObject::invokeMethod(
        window, [window, key] { QTest::keyClick(window, key.key, key.modifiers); }, Qt::QueuedConnection);
}

// Pumps the app until `done`, within a bound generous enough for a main window's first load on a busy
// machine.
bool windowUntil(AppHarness& app, const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
            app.pump();
            return done();
        },
        60'000);
}

// The texts the box lays out, each a chunk's TextEdit.
QStringList laidOutTexts(QQuickItem* box) {
    QStringList texts;
    for (QQuickItem* text : findItems(box, QStringLiteral("boxText"))) {
        texts.append(text->property("text").toString());
    }
    return texts;
}

} // namespace

class PromptSheetsTest : public QObject {
    Q_OBJECT

  private slots:
    // --- Permission sheet

    // Only the terminal tool by its exact name is granted per command; every other name, the same in
    // another letter case too, is granted as a tool, named in the help text. Read-only changes nothing.
    void permissionWordsFollowTheExactShellName_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("help");
        const QString command = QStringLiteral("Always allow this command (this project)");
        const QString tool = QStringLiteral("Always allow this tool (this project)");
        const auto toolHelp = [](const char* name) {
            return QStringLiteral("Remember %1 for this workspace — survives app restart and applies to this "
                                  "session + project.")
                .arg(QLatin1String(name));
        };
        QTest::newRow("shell") << "run_terminal_command" << false << command << exactCommandHelp;
        QTest::newRow("shell, other case")
            << "Run_Terminal_Command" << false << tool << toolHelp("Run_Terminal_Command");
        QTest::newRow("read_file") << "read_file" << false << tool << toolHelp("read_file");
        QTest::newRow("read_file, read-only") << "read_file" << true << tool << toolHelp("read_file");
    }

    void permissionWordsFollowTheExactShellName() {
        QFETCH(QString, tool);
        QFETCH(bool, readOnly);
        QFETCH(QString, label);
        QFETCH(QString, help);
        AppHarness app;
        PermissionRequest request = permission("A", "s1", tool.toStdString());
        request.isReadOnly = readOnly;
        app.core->permissionBroker()->submit(request);
        app.pump();
        QQmlEngine engine;
        SheetWindow sheet(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(sheet.shown);
        QCOMPARE(sheet.item("alwaysAllowCommand")->property("text").toString(), label);
        QCOMPARE(sheet.item("alwaysAllowCommand")->property("help").toString(), help);
        QCOMPARE(sheet.item("toolName")->property("text").toString(), tool);
        QCOMPARE(sheet.item("summary")->property("text").toString(), QStringLiteral("Read a file"));
        QCOMPARE(sheet.item("alwaysAllowAll")->property("help").toString(),
                 QStringLiteral("Skip permission prompts for all tools in every session (YOLO)."));
    }

    // An edit whose file is reached through a link says where the write lands, under the sentence and
    // before the arguments; an edit that lands where its path says shows no such line.
    void permissionNamesTheFileAWriteLandsIn() {
        AppHarness app;
        PermissionRequest request("A", "s1", "search_replace", "search_replace",
                                  R"({"file_path":"notes.txt","old_string":"a","new_string":"b"})", false);
        request.writtenPlace = "notes.txt \u2192 ~/Documents/report\u202e.txt (outside the workspace)";
        app.core->permissionBroker()->submit(request);
        app.pump();
        QQmlEngine engine;
        SheetWindow sheet(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(sheet.shown);
        QQuickItem* written = sheet.item("writtenPlace");
        QVERIFY(written->isVisible());
        QCOMPARE(written->property("text").toString(),
                 QStringLiteral(
                     "notes.txt \u2192 ~/Documents/report\u27e8U+202E\u27e9.txt (outside the workspace)"));
        QVERIFY(written->mapToScene({0, 0}).y() > sheet.item("summary")->mapToScene({0, 0}).y());
        QVERIFY(written->mapToScene({0, 0}).y() < sheet.item("detail")->mapToScene({0, 0}).y());
        // The arrow is the sheet's own: only the path's own character is named.
        QStringList named;
        for (QQuickItem* row : findItems(sheet.item("namedCharacters"), QStringLiteral("namedCharacter"))) {
            named.append(
                testkit::findItem(row, QStringLiteral("characterName"))->property("text").toString());
        }
        QCOMPARE(named, QStringList{QStringLiteral("U+202E RIGHT-TO-LEFT OVERRIDE")});

        AppHarness plain;
        plain.core->permissionBroker()->submit(PermissionRequest(
            "B", "s1", "search_replace", "search_replace", R"({"file_path":"notes.txt"})", false));
        plain.pump();
        SheetWindow plainSheet(engine, "PermissionSheet", "request", shownPermission(*plain.model));
        QVERIFY(plainSheet.shown);
        QVERIFY(!plainSheet.item("writtenPlace")->isVisible());
    }

    // A command or an edit asked about while the session's folder is gone says so once, under the
    // question and above what the call would do; one whose folder is there says nothing of it.
    void permissionSaysTheFolderIsGone_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("folderGone");
        const QString command = QStringLiteral(R"({"command":"make"})");
        const QString edit = QStringLiteral(R"({"file_path":"notes.txt","old_string":"a","new_string":"b"})");
        QTest::newRow("a command, folder gone") << "run_terminal_command" << command << true;
        QTest::newRow("an edit, folder gone") << "search_replace" << edit << true;
        QTest::newRow("a command, folder there") << "run_terminal_command" << command << false;
        QTest::newRow("an edit, folder there") << "search_replace" << edit << false;
    }
    void permissionSaysTheFolderIsGone() {
        QFETCH(QString, tool);
        QFETCH(QString, arguments);
        QFETCH(bool, folderGone);
        AppHarness app;
        PermissionRequest request("A", "s1", tool.toStdString(), tool.toStdString(), arguments.toStdString(),
                                  false);
        request.workspaceMissing = folderGone;
        app.core->permissionBroker()->submit(request);
        app.pump();
        QQmlEngine engine;
        SheetWindow sheet(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(sheet.shown);
        const QString gone = QStringLiteral("Folder not found: this session's folder was moved or deleted. "
                                            "Commands and edits in it cannot run until it is back.");
        QStringList said;
        for (QQuickItem* item : sheet.sheet->findChildren<QQuickItem*>()) {
            if (item->isVisible() &&
                item->property("text").toString().contains(QLatin1String("Folder not found")))
                said.append(item->objectName());
        }
        QCOMPARE(said, folderGone ? QStringList{QStringLiteral("workspaceMissing")} : QStringList{});
        if (!folderGone) {
            return;
        }
        QQuickItem* note = sheet.item("workspaceMissing");
        QCOMPARE(note->property("text").toString(), gone);
        const qreal top = note->mapToScene({0, 0}).y();
        QVERIFY(top > sheet.item("summary")->mapToScene({0, 0}).y());
        QQuickItem* below = sheet.item(tool == QLatin1String("search_replace") ? "detail" : "command");
        QVERIFY(top + note->height() <= below->mapToScene({0, 0}).y());
        if (const QString folder = qEnvironmentVariable("KESTRUNE_PROMPT_SHEET_SHOTS"); !folder.isEmpty())
            QVERIFY(
                sheet.window->grabWindow().save(folder + QStringLiteral("/folder-gone-%1.png").arg(tool)));
    }

    // The gate names a call by its tool: the sheet reads as one sentence that names the tool once, with
    // what the call would do as text (a command as typed), not the arguments' JSON.
    void permissionReadsAsASentence_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("nameShown");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("command");
        QTest::newRow("a command")
            << "run_terminal_command"
            << R"({"command":"touch notes/2026-01-01-meeting.md","description":"Make the notes file"})"
            << "Allow this command to run?" << true << "description: Make the notes file"
            << "touch notes/2026-01-01-meeting.md";
        QTest::newRow("a command alone") << "run_terminal_command"
                                         << R"({"command":"ls -la"})"
                                         << "Allow this command to run?" << true << QString() << "ls -la";
        QTest::newRow("a monitor") << "monitor"
                                   << R"({"command":"tail -f log","description":"Watch the log"})"
                                   << "Allow monitor to run?" << false << "description: Watch the log"
                                   << "tail -f log";
        QTest::newRow("another tool") << "write_file"
                                      << R"({"target_file":"src/a.cpp","lines":[1,2],"force":true})"
                                      << "Allow write_file to run?" << false
                                      << "force: true\nlines: [1,2]\ntarget_file: src/a.cpp" << QString();
        QTest::newRow("arguments that are no JSON object")
            << "write_file"
            << "[1,2"
            << "Allow write_file to run?" << false << "[1,2" << QString();
    }
    void permissionReadsAsASentence() {
        QFETCH(QString, tool);
        QFETCH(QString, arguments);
        QFETCH(QString, sentence);
        QFETCH(bool, nameShown);
        QFETCH(QString, detail);
        QFETCH(QString, command);
        AppHarness app;
        app.core->permissionBroker()->submit(PermissionRequest(
            "A", "s1", tool.toStdString(), tool.toStdString(), arguments.toStdString(), false));
        app.pump();
        QQmlEngine engine;
        SheetWindow sheet(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(sheet.shown);
        QCOMPARE(sheet.item("summary")->property("text").toString(), sentence);
        QCOMPARE(sheet.item("toolName")->isVisible(), nameShown);
        QCOMPARE(sheet.item("detail")->isVisible(), !detail.isEmpty());
        QCOMPARE(sheet.item("command")->isVisible(), !command.isEmpty());
        for (const auto& [box, text] : {std::pair{"detail", detail}, std::pair{"command", command}}) {
            QQuickItem* shown = findItem(sheet.item(box), QStringLiteral("boxText"));
            if (text.isEmpty()) {
                continue;
            }
            QCOMPARE(shown->property("text").toString(), text);
            // Only a word wider than the box breaks.
            QCOMPARE(shown->property("wrapMode").toInt(), int(QTextOption::WrapAtWordBoundaryOrAnywhere));
        }
    }

    // A long detail scrolls in a box of at most 220 points (and the padding); an empty one leaves an
    // empty box.
    void permissionDetailBox_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("long") << 400 << true;
    }

    void permissionDetailBox() {
        QFETCH(int, lines);
        QFETCH(bool, scrolls);
        QStringList detail;
        for (int i = 0; i < lines; ++i) {
            detail.append(QStringLiteral("line %1 of a long command's output").arg(i));
        }
        AppHarness app;
        app.core->permissionBroker()->submit(
            permission("A", "s1", "run_terminal_command", detail.join('\n').toStdString()));
        app.pump();
        QQmlEngine engine;
        SheetWindow sheet(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(sheet.shown);
        QQuickItem* box = sheet.item("detail");
        QVERIFY(box->isVisible());
        QCOMPARE(box->property("scrollable").toBool(), scrolls);
        QVERIFY(box->height() <= 220 + 24);
        QVERIFY(box->height() >= 24);
        QCOMPARE(box->property("chunks").value<TextChunks*>()->text(), detail.join('\n'));
        const QString firstChunk = findItem(box, QStringLiteral("boxText"))->property("text").toString();
        QCOMPARE(detail.join('\n').left(firstChunk.size()), firstChunk);
    }

    // A command taller than its box says above it how many lines it has, and the box is a stop of
    // Tab whose keys scroll it: nothing of the command is out of view without a sign and a way there.
    void aTallCommandSaysItsLinesAndScrollsByKeys() {
        QStringList command;
        for (int i = 0; i < 60; ++i) {
            command.append(QStringLiteral("echo step %1").arg(i));
        }
        CommandSheet asked(command.join('\n'));
        SheetWindow& sheet = asked.sheet;
        QVERIFY(sheet.shown);
        QQuickItem* box = sheet.item("command");
        QVERIFY(box->property("scrollable").toBool());
        QVERIFY(box->height() <= 220 + 24);
        QQuickItem* note = findItem(box, QStringLiteral("lineCountNote"));
        QVERIFY(note);
        QVERIFY2(note->property("text").toString().startsWith(QStringLiteral("60 lines")),
                 qPrintable(note->property("text").toString()));
        // The description stays above the box, in the window.
        QVERIFY(sheet.item("summary")->mapToScene(QPointF(0, 0)).y() >= 0);

        for (int i = 0; i < 10 && sheet.focusedName() != QLatin1String("command"); ++i) {
            sheet.key(Qt::Key_Tab);
        }
        QCOMPARE(sheet.focusedName(), QStringLiteral("command"));
        QQuickItem* scroll = findItem(box, QStringLiteral("boxScroll"));
        // The list's content starts where its first line is laid out, and ends with its last.
        const auto top = [&] { return scroll->property("originY").toReal(); };
        const auto bottom = [&] {
            return top() + scroll->property("contentHeight").toReal() - scroll->height();
        };
        const auto at = [&] { return scroll->property("contentY").toReal(); };
        QCOMPARE(at(), top());
        sheet.key(Qt::Key_End);
        QTRY_COMPARE(at(), bottom());
        sheet.key(Qt::Key_Up);
        QTRY_VERIFY(at() < bottom());
        sheet.key(Qt::Key_Home);
        QTRY_COMPARE(at(), top());
        sheet.key(Qt::Key_PageDown);
        QTRY_VERIFY(at() > top());
        // Nothing answered the sheet on the way.
        QCOMPARE(sheet.finished->count(), 0);
    }

    // A command is drawn in the order the shell reads it, read back from where its glyphs stand: no
    // right-to-left run reversed, no neutral between two of them moved or mirrored, and every line
    // starts at the box's left edge, whatever letters the first one starts with.
    void aCommandIsDrawnInTheShellsOrder_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("a Hebrew comment that is none") << QStringLiteral("echo \u05D0# \u05D1; touch M");
        QTest::newRow("a Hebrew redirect") << QStringLiteral("cat \u05D1 > \u05D0");
        QTest::newRow("an Arabic comment that is none") << QStringLiteral("echo \u0639# \u0628; touch M");
        QTest::newRow("an Arabic redirect") << QStringLiteral("cat \u0628\u0627\u0628 > \u0639\u0644\u0645");
        QTest::newRow("Arabic digits") << QStringLiteral("echo 1 > \u0661 > \u0662");
        QTest::newRow("a first line in Hebrew") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD; touch M9\nls");
        QTest::newRow("a first line of Hebrew words")
            << QStringLiteral("\u05D0 \u05D1 > \u05D2 (\u05D3)\necho ok\n\u05D4 < \u05D3\u05D4");
        QTest::newRow("a wrapped Hebrew line")
            << QStringLiteral("echo ") + QStringLiteral("\u05D0\u05D1 > \u05D2 ").repeated(40);
    }

    void aCommandIsDrawnInTheShellsOrder() {
        QFETCH(QString, command);
        CommandSheet asked(command);
        QVERIFY(asked.sheet.shown);
        QQuickItem* text = asked.boxText();
        QVERIFY(text);
        QList<qreal> lineLefts;
        QTRY_COMPARE(drawnLeftToRight(text, &lineLefts), shownCommand(command));
        for (const qreal left : lineLefts) {
            QVERIFY2(left < 1, qPrintable(QString::number(left)));
        }
    }

    // Under the command, each character outside ASCII it holds, once, drawn alone with its code point
    // and Unicode name; past eight, how many more there are. The command draws each marked.
    void theSheetNamesEachCharacterOutsideAscii_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<QString>("more");
        QTest::newRow("ASCII alone") << QStringLiteral("ls -la ~/src") << QStringList{} << QString();
        QTest::newRow("a saltillo for a quote")
            << QStringLiteral("echo \uA78Bhi; touch M0\uA78B")
            << QStringList{QStringLiteral("\uA78B U+A78B LATIN CAPITAL LETTER SALTILLO")} << QString();
        QTest::newRow("an iteration mark and an override")
            << QStringLiteral("echo a\u30FD; touch M4 \u202E")
            << QStringList{QStringLiteral("\u30FD U+30FD KATAKANA ITERATION MARK"),
                           QStringLiteral(" U+202E RIGHT-TO-LEFT OVERRIDE")}
            << QString();
        QString letters;
        QStringList first;
        for (char16_t letter = 0x0430; letter < 0x0430 + 20; ++letter) {
            letters += QChar(letter);
            if (first.size() < 8) {
                first.append(
                    QString(QChar(letter)) +
                    QStringLiteral(" U+%1 CYRILLIC SMALL LETTER ")
                        .arg(QStringLiteral("%1").arg(unsigned(letter), 4, 16, QLatin1Char('0')).toUpper()));
            }
        }
        const QStringList names{"A", "BE", "VE", "GHE", "DE", "IE", "ZHE", "ZE"};
        for (int i = 0; i < first.size(); ++i) {
            first[i] += names[i];
        }
        QTest::newRow("twenty letters") << QStringLiteral("touch ") + letters + letters << first
                                        << QStringLiteral("and 12 more characters outside ASCII");
    }
    void theSheetNamesEachCharacterOutsideAscii() {
        QFETCH(QString, command);
        QFETCH(QStringList, named);
        QFETCH(QString, more);
        CommandSheet asked(command);
        QVERIFY(asked.sheet.shown);
        QTRY_COMPARE(asked.boxText()->property("text").toString().remove(QChar(0x202D)).remove(QChar(0x202C)),
                     shownCommand(command));
        QStringList drawn;
        for (QQuickItem* row :
             findItems(asked.sheet.item("namedCharacters"), QStringLiteral("namedCharacter"))) {
            QVERIFY(row->isVisible());
            drawn.append(
                testkit::findItem(row, QStringLiteral("glyph"))->property("text").toString() + " " +
                testkit::findItem(row, QStringLiteral("characterName"))->property("text").toString());
        }
        QCOMPARE(drawn, named);
        QQuickItem* moreNote = asked.sheet.item("moreCharacters");
        QVERIFY(moreNote);
        QCOMPARE(moreNote->isVisible(), !more.isEmpty());
        if (!more.isEmpty()) {
            QCOMPARE(moreNote->property("text").toString(), more);
        }
    }

    // The filled "Allow once" shows where Tab put the keyboard in either scheme: a ring that stands
    // off the button and reads against the sheet, not one lost in the button's own tint.
    void theFilledAnswerShowsItsFocusRing_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theFilledAnswerShowsItsFocusRing() {
        QFETCH(bool, dark);
        CommandSheet asked(QStringLiteral("touch notes.txt"));
        QVERIFY(asked.sheet.shown);
        QQmlComponent themeHolder(&asked.engine);
        themeHolder.setData(
            "import QtQuick\nimport Kestrune.Shared\nQtObject { property QtObject it: Theme }", QUrl());
        std::unique_ptr<QObject> holder(themeHolder.create());
        QVERIFY(holder);
        qobject_cast<Theme*>(holder->property("it").value<QObject*>())
            ->setScheme(dark ? Enums::ColorScheme::Dark : Enums::ColorScheme::Light);
        QQuickItem* allow = asked.sheet.item("allowOnce");
        const int ring =
            focusChangedPixels(asked.sheet.window.get(), allow, asked.sheet.item("reject"), allow, true);
        QVERIFY2(ring >= int(allow->width() + allow->height()), qPrintable(QString::number(ring)));
    }

    // What is copied from the box is the command as shown: the override that lays it out stays out.
    void aCopiedCommandHoldsNoOverride() {
        if (!sheetKeysAreReal()) {
            QSKIP("copies through the X server's clipboard");
        }
        const QString command = QStringLiteral("cat \u05D1 > \u05D0");
        CommandSheet asked(command);
        QVERIFY(asked.sheet.shown);
        QQuickItem* text = asked.boxText();
        QVERIFY(text);
        QVERIFY(QMetaObject::invokeMethod(text, "selectAll"));
        QVERIFY(QMetaObject::invokeMethod(text, "copy"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), shownCommand(command));
    }

    // A drawn line that goes on from the one above, where the box wrapped it, wears a mark; a line of
    // the command's own never does: a wrap must not pass for a line break, which starts a command.
    void aWrappedLineIsMarkedAndALineOfItsOwnIsNot_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("lines that fit") << QStringLiteral("ls\ntouch M\n\necho a") << false;
        QTest::newRow("one long line")
            << QStringLiteral("echo ") + QStringLiteral("word ").repeated(60) << true;
        QTest::newRow("a long line among short ones")
            << QStringLiteral("ls\necho ") + QStringLiteral("0123456789 ").repeated(20) +
                   QStringLiteral("\nrm x")
            << true;
    }
    void aWrappedLineIsMarkedAndALineOfItsOwnIsNot() {
        QFETCH(QString, command);
        QFETCH(bool, wraps);
        CommandSheet asked(command);
        QVERIFY(asked.sheet.shown);
        QQuickItem* text = asked.boxText();
        QVERIFY(text);
        QTRY_COMPARE(drawnLeftToRight(text), command);
        const auto* document = text->property("textDocument").value<QQuickTextDocument*>()->textDocument();
        QList<qreal> wrappedTops;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const qreal blockTop = document->documentLayout()->blockBoundingRect(block).top();
            for (int i = 1; i < block.layout()->lineCount(); ++i) {
                wrappedTops.append(blockTop + block.layout()->lineAt(i).y());
            }
        }
        QCOMPARE(!wrappedTops.isEmpty(), wraps);
        QList<qreal> markTops;
        for (QQuickItem* mark : findItems(asked.sheet.item("command"), QStringLiteral("wrapMark"))) {
            QVERIFY(mark->isVisible() && mark->opacity() > 0);
            QVERIFY(mark->mapToItem(text, QPointF(mark->width(), 0)).x() <= 0);
            markTops.append(mark->mapToItem(text, QPointF(0, 0)).y());
        }
        std::sort(markTops.begin(), markTops.end());
        QCOMPARE(markTops, wrappedTops);
    }

    // A long command of one line says it is one line where it is read without scrolling, and the
    // call's description stays in view above it: in the real window at 800 by 600 points, its menu
    // bar above, the sheet in the dialog that holds it, over its footer of four answers.
    void aLongOneLineCommandKeepsItsDescriptionInView() {
        const QString command =
            QStringLiteral("echo ") + QStringLiteral("0123456789abcdefghi ").repeated(1000);
        QCOMPARE(command.size(), 20005);
        AppHarness app;
        app.model->setShowAuthSheet(false);
        QQmlApplicationEngine engine;
        QQuickWindow* window = testkit::showMainWindow(engine);
        QVERIFY(window);
        window->resize(800, 600);
        QTRY_COMPARE(window->size(), QSize(800, 600));
        const QJsonObject arguments{{"command", command}, {"description", "Print a long line"}};
        app.core->permissionBroker()->submit(
            permission("A", "s1", "run_terminal_command", QJsonDocument(arguments).toJson().toStdString()));
        const auto until = [&](const std::function<bool()>& done) { return windowUntil(app, done); };
        // The dialog is made when the first request asks for it.
        QObject* dialog = nullptr;
        QVERIFY(until([&] {
            dialog = window->findChild<QObject*>(QStringLiteral("permissionSheetDialog"));
            return dialog && dialog->property("opened").toBool();
        }));
        auto* popup = dialog->property("contentItem").value<QQuickItem*>();
        QQuickItem* box = nullptr;
        QVERIFY(until([&] {
            box = findItem(popup, QStringLiteral("command"));
            return box && box->property("scrollable").toBool();
        }));
        QStringList answers;
        for (const char* name : {"allowOnce", "alwaysAllowCommand", "alwaysAllowAll", "reject"}) {
            if (QQuickItem* answer = findItem(popup, QLatin1String(name));
                answer && answer->isVisible() && answer->height() > 0) {
                answers.append(answer->property("text").toString());
            }
        }
        QCOMPARE(answers.size(), 4);
        QQuickItem* note = findItem(box, QStringLiteral("lineCountNote"));
        QVERIFY(note);
        QCOMPARE(note->property("text").toString(), QStringLiteral("1 line \u2014 scroll to read all of it"));
        QQuickItem* detail = findItem(popup, QStringLiteral("detail"));
        QCOMPARE(findItem(detail, QStringLiteral("boxText"))->property("text").toString(),
                 QStringLiteral("description: Print a long line"));
        QQuickItem* scroller = findItem(popup, QStringLiteral("sheetScroller"));
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);
        const QRectF shownWindow(QPointF(0, 0), QSizeF(window->size()));
        for (QQuickItem* shown : {detail, note}) {
            const QString name = shown->objectName();
            QTRY_VERIFY2(QRectF(0, 0, scroller->width(), scroller->height())
                             .contains(shown->mapRectToItem(scroller, shown->boundingRect())),
                         qPrintable(name));
            QVERIFY2(shownWindow.contains(shown->mapRectToScene(shown->boundingRect())), qPrintable(name));
        }
        if (const QString folder = qEnvironmentVariable("KESTRUNE_PROMPT_SHEET_SHOTS"); !folder.isEmpty())
            QVERIFY(window->grabWindow().save(folder + QStringLiteral("/long-command-800x600.png")));
    }

    // A text cut into chunks reads back as given: lines in their order, a line too long for one
    // chunk going on in the next (which says so), no character cut in two; a line that could read
    // from the right carries the marks that lay it out from the left, and a copy leaves them out.
    void aLongTextIsCutIntoChunksThatReadBackAsGiven_data() {
        QTest::addColumn<QString>("text");
        QStringList lines;
        for (int i = 0; i < 100; ++i) {
            lines.append(QStringLiteral("line %1").arg(i));
        }
        QTest::newRow("empty") << QString();
        QTest::newRow("two lines and an empty one") << QStringLiteral("a\n\nb\n");
        QTest::newRow("a hundred lines") << lines.join('\n');
        QTest::newRow("a line of 10,000 words") << QStringLiteral("word ").repeated(10'000);
        QTest::newRow("a line of faces, no space") << QStringLiteral("\U0001F600").repeated(5'000);
        QTest::newRow("right-to-left lines among others")
            << QStringLiteral("ls\ncat \u05D1 > \u05D0\n") + QStringLiteral("\u05D0 ").repeated(3'000);
    }
    void aLongTextIsCutIntoChunksThatReadBackAsGiven() {
        QFETCH(QString, text);
        TextChunks chunks;
        chunks.setText(text);
        QString read;
        for (int row = 0; row < chunks.rowCount(); ++row) {
            const QModelIndex index = chunks.index(row);
            QString chunk = index.data(TextChunks::ChunkTextRole).toString();
            QVERIFY(chunk.count('\n') < TextChunks::linesPerChunk);
            QVERIFY2(chunk.size() <= TextChunks::charactersPerChunk + 3 * TextChunks::linesPerChunk,
                     qPrintable(QString::number(chunk.size())));
            QVERIFY(chunk.isEmpty() || !chunk.front().isLowSurrogate());
            for (const QString& line : chunk.split('\n')) {
                const bool marked = line.startsWith(QStringLiteral("\u200E\u202D"));
                QCOMPARE(marked, line.contains(QChar(0x05D0)) || line.contains(QChar(0x05D1)));
                QVERIFY(!marked || line.endsWith(QChar(0x202C)));
            }
            chunk.remove(QChar(0x200E)).remove(QChar(0x202D)).remove(QChar(0x202C));
            const bool continues = index.data(TextChunks::ContinuesRole).toBool();
            QVERIFY(row > 0 || !continues);
            read += (row == 0 || continues ? QString() : QStringLiteral("\n")) + chunk;
        }
        QCOMPARE(read, text);
        QCOMPARE(chunks.lineCount(), int(text.count('\n') + 1));
    }

    // The sheet of a write of ten thousand lines, or of one line of a million characters, lays out
    // only the part in view, says how many lines there are, and its end is a key away.
    void aLongWriteLaysOutOnlyWhatIsInView_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("end");
        QStringList lines;
        for (int i = 0; i < 10'000; ++i) {
            lines.append(QStringLiteral("line %1 of a generated file").arg(i));
        }
        QTest::newRow("10,000 lines") << lines.join('\n') << QStringLiteral("line 9999 of a generated file");
        QTest::newRow("one line of 1 MB") << QStringLiteral("word ").repeated(200'000) + QStringLiteral("end")
                                          << QStringLiteral("word end");
    }
    void aLongWriteLaysOutOnlyWhatIsInView() {
        QFETCH(QString, content);
        QFETCH(QString, end);
        AppHarness app;
        const QJsonObject arguments{{"file_path", "big.txt"}, {"content", content}};
        auto asked = app.core->permissionBroker()->submit(
            permission("A", "s1", "write_file", QJsonDocument(arguments).toJson().toStdString()));
        app.pump();
        QQmlEngine engine;
        SheetWindow sheet(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(sheet.shown);
        QQuickItem* box = sheet.item("detail");
        QVERIFY(box->property("scrollable").toBool());
        const int lines = int(content.count('\n')) + 2;
        QCOMPARE(findItem(box, QStringLiteral("lineCountNote"))->property("text").toString(),
                 QStringLiteral("%1 lines \u2014 scroll to read them all").arg(lines));
        const auto laidOut = [&] { return laidOutTexts(box).join(QString()).size(); };
        QVERIFY2(laidOut() < 20 * TextChunks::charactersPerChunk, qPrintable(QString::number(laidOut())));

        for (int i = 0; i < 10 && sheet.focusedName() != QLatin1String("detail"); ++i) {
            sheet.key(Qt::Key_Tab);
        }
        QCOMPARE(sheet.focusedName(), QStringLiteral("detail"));
        sheet.key(Qt::Key_End);
        // The arguments are shown by name in order: the file's path is the last line.
        QQuickItem* scroll = findItem(box, QStringLiteral("boxScroll"));
        QTRY_VERIFY(std::ranges::any_of(findItems(box, QStringLiteral("boxText")), [&](QQuickItem* text) {
            const QRectF shown = text->mapRectToItem(scroll, text->boundingRect());
            return text->property("text").toString().endsWith(QStringLiteral("file_path: big.txt")) &&
                   shown.bottom() > 0 && shown.bottom() <= scroll->height() + 1;
        }));
        QTRY_VERIFY(laidOutTexts(box).join('\n').contains(end));
        QVERIFY2(laidOut() < 20 * TextChunks::charactersPerChunk, qPrintable(QString::number(laidOut())));
        QVERIFY(!asked->isResolved());
    }

    // What the sheet shows of a write of a megabyte is worked out on the workers, never on the GUI
    // thread, and reaches the sheet cut for its box; a request withdrawn meanwhile never shows, and the
    // one after it does.
    void aLongWriteIsShownAsTheWorkersWorkedItOut() {
        AppHarness app;
        PermissionBroker& broker = *app.core->permissionBroker();
        const QString content = QStringLiteral("line of a big file\n").repeated(50'000);
        const QJsonObject arguments{{"file_path", "big.txt"}, {"content", content}};
        const auto write = [&](std::string id) {
            return broker.submit(permission(std::move(id), "s1", "write_file",
                                            QJsonDocument(arguments).toJson().toStdString()));
        };
        const auto runMain = [&] {
            while (app.manualMain->runPending() > 0) {
            }
        };
        auto withdrawn = write("A");
        auto next = write("B");
        runMain();
        QVERIFY(!app.model->pendingPermission().present());
        broker.withdraw("A");
        runMain();
        app.pump();
        QCOMPARE(withdrawn->wait(), PermissionDecision::reject);
        const PermissionRequestValue shown = app.model->pendingPermission();
        QCOMPARE(shown.id(), QStringLiteral("B"));
        QVERIFY(shown.shown());
        QCOMPARE(shown.shown()->detailLineCount, 50'002);

        QQmlEngine engine;
        SheetWindow sheet(engine, "PermissionSheet", "request", QVariant::fromValue(shown));
        QVERIFY(sheet.shown);
        auto* chunks = sheet.item("detail")->property("chunks").value<TextChunks*>();
        QVERIFY(chunks->rowCount() > 1);
        QVERIFY(chunks->text().startsWith(QStringLiteral("content: line of a big file\n")));
        QVERIFY(!next->isResolved());
    }

    // A key pressed before the sheet was on screen for a moment, such as one pressed into a window
    // busy building it, never answers it: not Return, Enter, Space, Escape, a digit or a mnemonic.
    // Once the sheet has been in view, Return answers it. Real keys through the X server under xcb.
    void aKeyPressedBeforeTheSheetIsSeenNeverAnswersIt() {
        AppHarness app;
        app.model->setShowAuthSheet(false);
        QQmlApplicationEngine engine;
        QQuickWindow* window = testkit::showMainWindow(engine);
        QVERIFY(window);
        QVERIFY(giveKeyboard(window));
        const auto until = [&](const std::function<bool()>& done) { return windowUntil(app, done); };
        QObject* dialog = nullptr;
        const auto answerable = [&] {
            dialog = window->findChild<QObject*>(QStringLiteral("permissionSheetDialog"));
            return dialog && dialog->property("opened").toBool() && dialog->property("takesKeys").toBool();
        };
        // The first sheet makes the dialog; answered once seen.
        auto first = app.core->permissionBroker()->submit(permission("first", "s1"));
        QVERIFY(until(answerable));
        pressKey(window, QStringLiteral("Return"));
        QVERIFY(until([&] { return first->isResolved(); }));
        QCOMPARE(first->wait(), PermissionDecision::allowOnce);
        QVERIFY(until([&] { return !dialog->property("visible").toBool(); }));

        const QueuedKey early[]{{"Return", Qt::Key_Return}, {"KP_Enter", Qt::Key_Enter},
                                {"space", Qt::Key_Space},   {"Escape", Qt::Key_Escape},
                                {"1", Qt::Key_1},           {"alt+a", Qt::Key_A, Qt::AltModifier}};
        int n = 0;
        for (const QueuedKey& key : early) {
            // Pressed as the dialog opens, before anything of the sheet was drawn.
            OnSignal pressed(dialog, SIGNAL(visibleChanged()), [&] { queueKey(window, key); });
            auto asked = app.core->permissionBroker()->submit(permission("P" + std::to_string(n++), "s1"));
            QVERIFY2(until(answerable), key.name);
            // An answer would have landed by now; none may.
            QTest::qWait(200);
            app.pump();
            QVERIFY2(!asked->isResolved(), key.name);
            QVERIFY2(dialog->property("visible").toBool(), key.name);
            pressKey(window, QStringLiteral("Return"));
            QVERIFY2(until([&] { return asked->isResolved(); }), key.name);
            QCOMPARE(asked->wait(), PermissionDecision::allowOnce);
            QVERIFY(until([&] { return !dialog->property("visible").toBool(); }));
        }
    }

    // A read where the user's environment lives offers "Always allow this folder", naming the folder,
    // and no other lasting answer; a write asked about every time says why and offers none.
    void aQuestionAskedEveryTimeSaysWhyAndOffersOnlyTheFolder() {
        AppHarness app;
        PermissionRequest read = permission("A", "s1");
        read.offersLastingAnswers = false;
        read.reason = "Reads your own settings in your home folder";
        read.offeredFolder = "/home/u/.config/app";
        auto readAsked = app.core->permissionBroker()->submit(read);
        app.pump();
        QQmlEngine engine;
        SheetWindow sheet(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(sheet.shown);
        QCOMPARE(sheet.item("reason")->property("text").toString(), QString::fromStdString(read.reason));
        QVERIFY(sheet.item("reason")->isVisible());
        QVERIFY(sheet.item("alwaysAllowCommand")->isVisible());
        QCOMPARE(sheet.item("alwaysAllowCommand")->property("text").toString(),
                 QStringLiteral("Always allow this folder"));
        QVERIFY(
            sheet.item("alwaysAllowCommand")->property("help").toString().contains("/home/u/.config/app"));
        QVERIFY(!sheet.item("alwaysAllowAll")->isVisible());
        sheet.key(Qt::Key_Tab);
        sheet.key(Qt::Key_Tab);
        sheet.key(Qt::Key_Space);
        QCOMPARE(readAsked->wait(), PermissionDecision::alwaysAllowCommand);

        PermissionRequest write = permission("B", "s1", "search_replace", R"({"file_path":"~/.cargo/env"})");
        write.offersLastingAnswers = false;
        write.reason = "Runs at your next login or shell";
        auto writeAsked = app.core->permissionBroker()->submit(write);
        app.pump();
        SheetWindow second(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(second.shown);
        QCOMPARE(second.item("reason")->property("text").toString(), QString::fromStdString(write.reason));
        QVERIFY(!second.item("alwaysAllowCommand")->isVisible());
        QVERIFY(!second.item("alwaysAllowAll")->isVisible());
        second.key(Qt::Key_Escape);
        QCOMPARE(writeAsked->wait(), PermissionDecision::reject);
    }

    // Return allows once and Escape rejects; no other key answers: not Return with a modifier
    // (another command's key), not Space with no button focused.
    void onlyReturnAndEscapeAnswerThePermissionSheet() {
        AppHarness app;
        auto asked = app.core->permissionBroker()->submit(permission("A", "s1"));
        app.pump();
        QQmlEngine engine;
        SheetWindow sheet(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(sheet.shown);
        sheet.key(Qt::Key_Escape, Qt::ControlModifier);
        sheet.key(Qt::Key_Return, Qt::ControlModifier);
        sheet.key(Qt::Key_Return, Qt::ShiftModifier);
        sheet.key(Qt::Key_Enter, Qt::AltModifier);
        sheet.key(Qt::Key_Space);
        app.pump();
        QVERIFY(!asked->isResolved());
        QCOMPARE(sheet.finished->count(), 0);
        QVERIFY(app.model->pendingPermission().present());

        sheet.key(Qt::Key_Return);
        QCOMPARE(asked->wait(), PermissionDecision::allowOnce);
        QCOMPARE(sheet.finished->count(), 1);
        QVERIFY(!app.model->pendingPermission().present());

        auto rejected = app.core->permissionBroker()->submit(permission("B", "s1"));
        app.pump();
        SheetWindow second(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(second.shown);
        second.key(Qt::Key_Escape);
        QCOMPARE(rejected->wait(), PermissionDecision::reject);
        QCOMPARE(second.finished->count(), 1);
    }

    // Two sessions' requests, one sheet each in arrival order: Return answers the first, the second
    // then shows and is answered by keys alone (Tab to each answer, Space).
    void twoSessionsRequestsInOrder_data() {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<PermissionDecision>("decision");
        QTest::newRow("allow once") << 1 << PermissionDecision::allowOnce;
        QTest::newRow("always this tool") << 2 << PermissionDecision::alwaysAllowCommand;
        QTest::newRow("always all") << 3 << PermissionDecision::alwaysAllowAll;
        QTest::newRow("reject") << 4 << PermissionDecision::reject;
    }

    void twoSessionsRequestsInOrder() {
        QFETCH(int, tabs);
        QFETCH(PermissionDecision, decision);
        AppHarness app;
        PermissionBroker& broker = *app.core->permissionBroker();
        auto first = broker.submit(permission("A", "s1"));
        auto second = broker.submit(permission("B", "s2", "edit_file", "patch"));
        app.pump();
        QQmlEngine engine;
        SheetWindow one(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(one.shown);
        QCOMPARE(one.model<PermissionSheetModel>()->key(), QStringLiteral("A"));
        one.key(Qt::Key_Return);
        QCOMPARE(first->wait(), PermissionDecision::allowOnce);
        QVERIFY(!second->isResolved());
        app.pump();
        // The first sheet keeps what it showed while it closes.
        QCOMPARE(one.item("toolName")->property("text").toString(), QStringLiteral("read_file"));

        SheetWindow two(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(two.shown);
        QCOMPARE(two.item("toolName")->property("text").toString(), QStringLiteral("edit_file"));
        for (int i = 0; i < tabs; ++i) {
            two.key(Qt::Key_Tab);
        }
        two.key(Qt::Key_Space);
        QCOMPARE(second->wait(), decision);
        QCOMPARE(two.finished->count(), 1);
        // A key still reaching the first sheet answers nothing.
        one.key(Qt::Key_Return);
        QCOMPARE(one.finished->count(), 1);
    }

    // Tabbed to, each answer is pressed by Return as by Space: the answer in the focus ring is the one
    // given, never the sheet's default ("Allow once").
    void returnPressesTheFocusedPermissionAnswer_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<PermissionDecision>("decision");
        QTest::newRow("allow once") << "allowOnce" << PermissionDecision::allowOnce;
        QTest::newRow("always this tool") << "alwaysAllowCommand" << PermissionDecision::alwaysAllowCommand;
        QTest::newRow("always all") << "alwaysAllowAll" << PermissionDecision::alwaysAllowAll;
        QTest::newRow("reject") << "reject" << PermissionDecision::reject;
    }
    void returnPressesTheFocusedPermissionAnswer() {
        QFETCH(QString, button);
        QFETCH(PermissionDecision, decision);
        AppHarness app;
        auto asked = app.core->permissionBroker()->submit(
            permission("A", "s1", "run_terminal_command", "rm -rf build"));
        app.pump();
        QQmlEngine engine;
        SheetWindow sheet(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(sheet.shown);
        // Tab on to the answer, past whatever else of the sheet takes the keyboard.
        for (int i = 0; i < 8 && sheet.window->activeFocusItem()->objectName() != button; ++i) {
            sheet.key(Qt::Key_Tab);
        }
        QCOMPARE(sheet.window->activeFocusItem()->objectName(), button);
        QVERIFY(sheet.window->activeFocusItem()->property("visualFocus").toBool());
        sheet.key(Qt::Key_Return);
        QTRY_VERIFY(asked->isResolved());
        QCOMPARE(asked->wait(), decision);
        QCOMPARE(sheet.finished->count(), 1);
    }

    // Return on a focused "Cancel" of the question sheet declines, though every question is answered
    // and Return would submit from anywhere else.
    void returnOnTheQuestionsCancelDeclines() {
        AppHarness app;
        AskUserBridge& bridge = *app.core->tools().askUser();
        std::stop_source giveUp;
        auto answers = std::async(std::launch::async, [&] {
            return bridge.request("s1", {question("q1", "Run them?", {"Yes", "No"})}, giveUp.get_token());
        });
        StopOnExit ending{giveUp};
        QVERIFY(pumpUntil(app, [&] { return app.model->pendingAskUser().present(); }));
        QQmlEngine engine;
        SheetWindow sheet(engine, "AskUserSheet", "prompt", shownPrompt(*app.model));
        QVERIFY(sheet.shown);
        sheet.keys({Qt::Key_Tab, Qt::Key_Space});
        QVERIFY(sheet.item("submit")->isEnabled());
        sheet.item("cancel")->forceActiveFocus(Qt::TabFocusReason);
        sheet.key(Qt::Key_Return);
        QTRY_VERIFY(isReady(answers));
        QVERIFY(answers.get().empty());
        QCOMPARE(sheet.finished->count(), 1);
    }

    // The sheet answers a request its turn took back before the app heard of it: nothing is resolved,
    // the sheet is done, and the request after it shows, unanswered.
    void anAnswerAfterAWithdrawalResolvesNothing() {
        AppHarness app;
        PermissionBroker& broker = *app.core->permissionBroker();
        auto withdrawn = broker.submit(permission("A", "s1"));
        auto next = broker.submit(permission("C", "s2", "write_file"));
        app.pump();
        QQmlEngine engine;
        SheetWindow sheet(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(sheet.shown);
        broker.withdraw("A");
        app.main->post([&] { sheet.key(Qt::Key_Return); });
        app.pump();
        QCOMPARE(withdrawn->wait(), PermissionDecision::reject);
        QVERIFY(!next->isResolved());
        QCOMPARE(sheet.finished->count(), 1);
        QCOMPARE(app.model->pendingPermission().id(), QStringLiteral("C"));

        // The withdrawn sheet answers nothing more; the next one answers its own request.
        sheet.key(Qt::Key_Return);
        QVERIFY(!next->isResolved());
        SheetWindow shownNext(engine, "PermissionSheet", "request", shownPermission(*app.model));
        QVERIFY(shownNext.shown);
        shownNext.key(Qt::Key_Return);
        QCOMPARE(next->wait(), PermissionDecision::allowOnce);
    }

    // --- Question sheet

    // Picking options: single-select keeps one label (picking it again keeps it), multi-select
    // toggles; labels shared by two options go together; a label no option has is ignored.
    void toggles_data() {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("single: A then B") << false << QStringList{"A", "B"} << QStringList{"B"};
        QTest::newRow("single: B twice") << false << QStringList{"B", "B"} << QStringList{"B"};
        QTest::newRow("multi: A, B, A") << true << QStringList{"A", "B", "A"} << QStringList{"B"};
        QTest::newRow("multi: A, B") << true << QStringList{"A", "B"} << QStringList{"A", "B"};
        QTest::newRow("multi: all off") << true << QStringList{"A", "A"} << QStringList{};
        QTest::newRow("shared label") << false << QStringList{"Same"} << QStringList{"Same"};
        QTest::newRow("unknown label") << false << QStringList{"A", "Z"} << QStringList{"A"};
    }

    void toggles() {
        QFETCH(bool, multi);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, selected);
        Choices choices({question("q", "Pick", {"A", "B", "Same", "Same"}, multi)});
        for (const QString& label : clicks) {
            choices.click("q", label.toUtf8().constData());
        }
        QCOMPARE(choices.selected("q"), selected);
    }

    // Submit needs a choice for every question, and a typed answer for "Other" spelled exactly so;
    // another spelling submits blank and is sent as "Other".
    void canSubmit_data() {
        QTest::addColumn<QString>("otherLabel");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("answerSecond");
        QTest::addColumn<bool>("canSubmit");
        QTest::addColumn<QString>("sent"); // the first question's answer when it can be sent
        QTest::newRow("one unanswered") << "Other"
                                        << "mine" << false << false << "";
        QTest::newRow("Other, nothing typed") << "Other"
                                              << "" << true << false << "";
        QTest::newRow("Other, blank typed") << "Other"
                                            << " \n\t " << true << false << "";
        QTest::newRow("Other, typed") << "Other"
                                      << "  mine \n"
                                      << true << true << "mine";
        QTest::newRow("other, nothing typed") << "other"
                                              << "" << true << true << "Other";
        QTest::newRow("OTHER, blank typed") << "OTHER"
                                            << "  " << true << true << "Other";
    }

    void canSubmit() {
        QFETCH(QString, otherLabel);
        QFETCH(QString, typed);
        QFETCH(bool, answerSecond);
        QFETCH(bool, canSubmit);
        QFETCH(QString, sent);
        Choices choices({question("q1", "First?", {"A", otherLabel.toStdString()}),
                         question("q2", "Second?", {"Yes", "No"})});
        QVERIFY(!choices.model.canSubmit());
        choices.click("q1", otherLabel.toUtf8().constData());
        choices.model.setFreeform(QStringLiteral("q1"), typed);
        if (answerSecond) {
            choices.click("q2", "No");
        }
        QCOMPARE(choices.model.canSubmit(), canSubmit);
        if (canSubmit) {
            QCOMPARE(choices.model.answers(),
                     (QVariantMap{{"q1", QStringList{sent}}, {"q2", QStringList{"No"}}}));
        }
    }

    // A prompt with no questions can only be cancelled.
    void noQuestionsNeverSubmit() {
        Choices choices({});
        QVERIFY(choices.model.questions().isEmpty());
        QVERIFY(!choices.model.canSubmit());
    }

    // The labels of a multi-select answer go in the options' order whatever the order of the clicks,
    // the typed answer trimmed in the place of "Other"; the typed text stays while "Other" is off.
    void answersInDisplayOrderTrimmed() {
        Choices choices({question("q", "Which?", {"C", "A", "Other", "B"}, true)});
        choices.click("q", "B");
        choices.click("q", "Other");
        choices.model.setFreeform(QStringLiteral("q"), QStringLiteral(" \n my own\tanswer  \n"));
        choices.click("q", "C");
        QCOMPARE(choices.model.answers(), (QVariantMap{{"q", QStringList{"C", "my own\tanswer", "B"}}}));
        choices.click("q", "Other");
        QCOMPARE(choices.model.answers(), (QVariantMap{{"q", QStringList{"C", "B"}}}));
        choices.click("q", "Other");
        QCOMPARE(choices.model.freeform().value("q").toString(), QStringLiteral(" \n my own\tanswer  \n"));
    }

    // The question line and the header line above it.
    void questionLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("header"); // "-": none
        QTest::addColumn<QString>("shownHeader");
        QTest::addColumn<QString>("shownText");
        QTest::newRow("both") << "Which scope?"
                              << "Scope"
                              << "Scope"
                              << "Which scope?";
        QTest::newRow("blank text, header") << " "
                                            << "Scope"
                                            << ""
                                            << "Scope";
        QTest::newRow("blank text, spaced header") << ""
                                                   << " Scope "
                                                   << " Scope "
                                                   << "Scope";
        QTest::newRow("blank text, no header") << "  "
                                               << "-"
                                               << ""
                                               << "Question";
        QTest::newRow("empty header") << "Which?"
                                      << ""
                                      << ""
                                      << "Which?";
    }

    void questionLines() {
        QFETCH(QString, text);
        QFETCH(QString, header);
        QFETCH(QString, shownHeader);
        QFETCH(QString, shownText);
        Choices choices({question("q", text.toStdString(), {"A"}, false,
                                  header == "-" ? std::nullopt : std::optional(header.toStdString()))});
        const QVariantMap shown = choices.model.questions().value(0).toMap();
        QCOMPARE(shown.value("header").toString(), shownHeader);
        QCOMPARE(shown.value("text").toString(), shownText);
    }

    // Keys alone: Tab to an option and Space picks it; in the "Other" field Return does nothing while
    // a question is unanswered and submits once every one is; the map reaches the waiting tool.
    void questionsAnsweredByKeys() {
        AppHarness app;
        AskUserBridge& bridge = *app.core->tools().askUser();
        std::stop_source giveUp;
        auto answers = std::async(std::launch::async, [&] {
            return bridge.request("s1",
                                  {question("q1", "Which files?", {"src", "tests", "Other"}, true),
                                   question("q2", "Run them?", {"Yes", "No"})},
                                  giveUp.get_token());
        });
        StopOnExit ending{giveUp};
        QVERIFY(pumpUntil(app, [&] { return app.model->pendingAskUser().present(); }));
        QQmlEngine engine;
        SheetWindow sheet(engine, "AskUserSheet", "prompt", shownPrompt(*app.model));
        QVERIFY(sheet.shown);
        QVERIFY(!sheet.item("submit")->isEnabled());
        sheet.key(Qt::Key_Return); // nothing answered yet
        // The sheet opens on the first choice: Down to tests, then Other and its field.
        QTRY_COMPARE(sheet.focusedName(), QStringLiteral("questionOption"));
        QVERIFY(sheet.window->activeFocusItem()->property("visualFocus").toBool());
        sheet.keys({Qt::Key_Down, Qt::Key_Space, Qt::Key_Down, Qt::Key_Space, Qt::Key_Tab});
        QCOMPARE(sheet.focusedName(), QStringLiteral("otherField"));
        sheet.type(QStringLiteral("  docs "));
        sheet.key(Qt::Key_Return);
        app.pump();
        QVERIFY(!isReady(answers));
        QCOMPARE(sheet.finished->count(), 0);
        // The second question's "No", then Return from its row.
        sheet.keys({Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space});
        QVERIFY(sheet.item("submit")->isEnabled());
        sheet.key(Qt::Key_Return);
        QCOMPARE(answers.get(), (AskUserAnswers{{"q1", {"tests", "docs"}}, {"q2", {"No"}}}));
        QCOMPARE(sheet.finished->count(), 1);
        QVERIFY(!app.model->pendingAskUser().present());
    }

    // Two sessions' prompts, one after the other: Escape declines the first (an empty map), the
    // second shows next, and its Cancel, reached by keys, declines it too.
    void cancelAndEscapeDecline() {
        AppHarness app;
        AskUserBridge& bridge = *app.core->tools().askUser();
        std::stop_source giveUp;
        std::size_t announced = 0;
        app.core->eventBus()->subscribe(std::string(ToolNotifications::askUser),
                                        [&](const std::any&) { ++announced; });
        StopOnExit ending{giveUp};
        const auto ask = [&](const char* session) {
            const std::size_t before = announced;
            auto answers = std::async(std::launch::async, [&bridge, session, stop = giveUp.get_token()] {
                return bridge.request(session, {question("q", "Go?", {"Yes", "No"})}, stop);
            });
            pumpUntil(app, [&] { return announced == before + 1; });
            return answers;
        };
        auto first = ask("s1");
        auto second = ask("s2");
        StopOnExit endingAsks{giveUp};
        QQmlEngine engine;
        SheetWindow one(engine, "AskUserSheet", "prompt", shownPrompt(*app.model));
        QVERIFY(one.shown);
        QCOMPARE(app.model->pendingAskUser().sessionId(), QStringLiteral("s1"));
        one.keys({Qt::Key_Tab, Qt::Key_Space}); // a choice made, then declined all the same
        one.key(Qt::Key_Escape);
        QVERIFY(first.get().empty());
        QCOMPARE(one.finished->count(), 1);
        QVERIFY(
            pumpUntil(app, [&] { return app.model->pendingAskUser().sessionId() == QStringLiteral("s2"); }));

        SheetWindow two(engine, "AskUserSheet", "prompt", shownPrompt(*app.model));
        QVERIFY(two.shown);
        // Backwards past the disabled Submit to Cancel.
        two.key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(two.focusedName(), QStringLiteral("cancel"));
        two.key(Qt::Key_Space);
        QVERIFY(second.get().empty());
        QCOMPARE(two.finished->count(), 1);
        one.key(Qt::Key_Escape);
        QCOMPARE(one.finished->count(), 1);
    }

    // A prompt withdrawn with its turn closes its sheet, whose keys then answer nothing.
    void aWithdrawnPromptClosesItsSheet() {
        AppHarness app;
        AskUserBridge& bridge = *app.core->tools().askUser();
        std::stop_source cancelTurn;
        auto answers = std::async(std::launch::async, [&] {
            return bridge.request("s1", {question("q", "Go?", {"Yes"})}, cancelTurn.get_token());
        });
        StopOnExit ending{cancelTurn};
        QVERIFY(pumpUntil(app, [&] { return app.model->pendingAskUser().present(); }));
        QQmlEngine engine;
        SheetWindow sheet(engine, "AskUserSheet", "prompt", shownPrompt(*app.model));
        QVERIFY(sheet.shown);
        cancelTurn.request_stop();
        QVERIFY(answers.get().empty());
        QVERIFY(pumpUntil(app, [&] { return sheet.finished->count() == 1; }));
        AskUserSheetModel* model = sheet.model<AskUserSheetModel>();
        QVERIFY(!model->property("open").toBool());
        sheet.keys({Qt::Key_Tab, Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape});
        QVERIFY(model->selections().isEmpty());
        QCOMPARE(sheet.finished->count(), 1);
    }

    // A question of a megabyte and a choice of a long line cost the window one screen: each lays out
    // only its chunks in view and says how many lines it has. The sheet is answered by keys alone once
    // it takes them: it opens on its first choice, Down passes the long label on to the next one,
    // Space picks it and Return sends it. Real keys through the X server under xcb.
    void aLongQuestionLaysOutOnlyWhatIsInViewAndKeysAnswerIt() {
        AppHarness app;
        app.model->setShowAuthSheet(false);
        QQmlApplicationEngine engine;
        QQuickWindow* window = testkit::showMainWindow(engine);
        QVERIFY(window);
        QVERIFY(giveKeyboard(window));
        const std::string text = [] {
            std::string lines;
            for (int i = 0; i < 20'000; ++i) {
                lines += "line " + std::to_string(i) + " of a question the agent asks, at length.\n";
            }
            return lines + "Which one?";
        }();
        QVERIFY(text.size() > 1'000'000);
        std::string longLabel;
        for (int i = 0; i < 20'000; ++i) {
            longLabel += "word ";
        }
        AskUserBridge& bridge = *app.core->tools().askUser();
        std::stop_source giveUp;
        auto answers = std::async(std::launch::async, [&] {
            return bridge.request("s1", {question("q", text, {longLabel, "Short", "Other"})},
                                  giveUp.get_token());
        });
        // Ends the wait before the future's end joins its thread.
        StopOnExit ending{giveUp};
        const auto until = [&](const std::function<bool()>& done) { return windowUntil(app, done); };
        QObject* dialog = nullptr;
        QVERIFY(until([&] {
            dialog = window->findChild<QObject*>(QStringLiteral("askUserSheetDialog"));
            return dialog && dialog->property("opened").toBool() && dialog->property("takesKeys").toBool();
        }));
        auto* popup = dialog->property("contentItem").value<QQuickItem*>();
        QQuickItem* questionBox = findItem(popup, QStringLiteral("questionText"));
        QVERIFY(questionBox);
        QQuickItem* note = findItem(questionBox, QStringLiteral("lineCountNote"));
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->property("text").toString(),
                 QStringLiteral("20001 lines \u2014 scroll to read them all"));
        const QStringList laidOut = laidOutTexts(questionBox);
        QVERIFY(!laidOut.isEmpty() && laidOut.first().startsWith(QStringLiteral("line 0 of a question")));
        QVERIFY2(laidOut.join(QString()).size() < 20 * TextChunks::charactersPerChunk,
                 qPrintable(QString::number(laidOut.join(QString()).size())));
        QQuickItem* labelBox = findItem(popup, QStringLiteral("optionLabel"));
        QVERIFY(labelBox->property("scrollable").toBool());
        QVERIFY(laidOutTexts(labelBox).join(QString()).size() < 20 * TextChunks::charactersPerChunk);

        if (const QString folder = qEnvironmentVariable("KESTRUNE_PROMPT_SHEET_SHOTS"); !folder.isEmpty())
            QVERIFY(window->grabWindow().save(folder + QStringLiteral("/long-question.png")));
        QTRY_COMPARE(window->activeFocusItem()->objectName(), QStringLiteral("questionOption"));
        pressKey(window, QStringLiteral("Down"));
        QTRY_COMPARE(window->activeFocusItem()->property("option").toMap().value("label").toString(),
                     QStringLiteral("Short"));
        pressKey(window, QStringLiteral("space"));
        pressKey(window, QStringLiteral("Return"));
        QVERIFY(until([&] { return isReady(answers); }));
        QCOMPARE(answers.get(), (AskUserAnswers{{"q", {"Short"}}}));
    }

    // --- Terminal-tools sheet

    // The command box shows only with a command, and a long one scrolls within 140 points.
    void terminalCommandBox_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("short") << "make test" << true << false;
        QTest::newRow("long") << QString("make test && ").repeated(200) << true << true;
    }

    void terminalCommandBox() {
        QFETCH(QString, command);
        QFETCH(bool, shown);
        QFETCH(bool, scrolls);
        WaitingTerminalRequest request(command.toStdString());
        AppHarness& app = request.app;
        QVERIFY(request.shown());
        QQmlEngine engine;
        SheetWindow sheet(engine, "EnableTerminalToolsSheet", "request", shownTerminalRequest(*app.model));
        QVERIFY(sheet.shown);
        QCOMPARE(sheet.item("requestedCommand")->isVisible(), shown);
        QQuickItem* box = sheet.item("command");
        QCOMPARE(box->property("scrollable").toBool(), scrolls);
        QVERIFY(box->height() <= 140 + 24);
        QVERIFY(sheet.item("enable")->isVisible() && sheet.item("notNow")->isVisible());
    }

    // The sheet says what the Settings caption says of the missing sandbox, in this platform's words.
    void terminalSheetSpeaksOfTheSandboxAsSettingsDoes() {
        WaitingTerminalRequest request;
        AppHarness& app = request.app;
        QVERIFY(request.shown());
        QQmlEngine engine;
        SheetWindow sheet(engine, "EnableTerminalToolsSheet", "request", shownTerminalRequest(*app.model));
        QVERIFY(sheet.shown);
        SettingsViewModel settings;
        settings.setApp(app.model.get());
        const QString note = sheet.item("sandboxNote")->property("text").toString();
        const QString sandbox = note.mid(note.indexOf(QStringLiteral("This build")));
        QVERIFY2(sandbox.endsWith('.') && settings.terminalCaption().contains(sandbox.chopped(1)),
                 qPrintable(note));
        QVERIFY(!note.contains(QStringLiteral("App Sandbox")) &&
                !note.contains(QStringLiteral("Direct build")));
    }

    // Return turns the terminal tools on and lets the command run.
    void returnEnablesTerminalTools() {
        WaitingTerminalRequest request;
        AppHarness& app = request.app;
        auto& ran = request.ran;
        QVERIFY(request.shown());
        QQmlEngine engine;
        SheetWindow sheet(engine, "EnableTerminalToolsSheet", "request", shownTerminalRequest(*app.model));
        QVERIFY(sheet.shown);
        sheet.key(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!app.model->shellToolsEnabled());
        sheet.key(Qt::Key_Return);
        QVERIFY(ran.get());
        QVERIFY(app.model->shellToolsEnabled());
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Terminal tools enabled · full access (Direct)"));
        QCOMPARE(sheet.finished->count(), 1);
        QVERIFY(!app.model->pendingEnableTerminalTools().present());
    }

    // "Not now" (Tab twice, Space or Return) or Escape answers no, once: a later Return on the same
    // sheet turns nothing on, and the status line and the setting stay as they were.
    void notNowAndEscapeAnswerNoOnce_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::newRow("Escape") << QList<int>{Qt::Key_Escape};
        QTest::newRow("Not now") << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space};
        QTest::newRow("Return on Not now") << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return};
    }

    void notNowAndEscapeAnswerNoOnce() {
        QFETCH(QList<int>, keys);
        WaitingTerminalRequest request;
        AppHarness& app = request.app;
        auto& ran = request.ran;
        const QString status = app.model->statusMessage();
        QVERIFY(request.shown());
        QQmlEngine engine;
        SheetWindow sheet(engine, "EnableTerminalToolsSheet", "request", shownTerminalRequest(*app.model));
        QVERIFY(sheet.shown);
        sheet.keys(keys);
        QVERIFY(!ran.get());
        QCOMPARE(sheet.finished->count(), 1);
        sheet.key(Qt::Key_Return);
        sheet.key(Qt::Key_Escape);
        app.pump();
        QCOMPARE(sheet.finished->count(), 1);
        QVERIFY(!app.model->shellToolsEnabled());
        QCOMPARE(app.model->statusMessage(), status);
        QVERIFY(!app.model->pendingEnableTerminalTools().present());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_promptsheets, PromptSheetsTest)
#include "tst_promptsheets.moc"

// The rewind sheet over a real session manager and scripted model: what it selects first, what it
// rewinds, what it keeps when a rewind is refused, the same driven by keys alone, and the real window
// taking down the bubbles a rewind removes.
#include "AppTestRegistry.hpp"
#include "FocusRing.hpp"
#include "RealInput.hpp"
#include "ScriptedSessions.hpp"
#include "ShownMainWindow.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "Support/Files.hpp"
#include "Tools/PlanMode/PlanReady.hpp"
#include "Tools/ToolNotifications.hpp"
#include "UI/Sheets/RewindSheetModel.hpp"

#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <set>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

bool converse(ScriptedSessions& app, int row, const QString& prompt) {
    app.backend->reply({SampleEvent::textDelta("answer to " + prompt.toStdString())});
    const std::size_t requests = app.backend->requests().size() + 1;
    app.app.model->send(app.id(row), prompt);
    return app.pumpUntil([&] { return app.backend->requests().size() == requests; }) && app.pumpUntil([&] {
        const auto& shown = app.app.model->activeSessionSnapshot();
        return shown && !shown->isRunning && !shown->scrollback.empty() &&
               shown->scrollback.back()->kind == ScrollbackEntryKind::assistant;
    });
}

bool converseAll(ScriptedSessions& app, int row, const QStringList& prompts) {
    for (const QString& prompt : prompts) {
        if (!converse(app, row, prompt)) {
            return false;
        }
    }
    return true;
}

std::size_t cardCount(ScriptedSessions& app, int row) {
    return app.app.manager->liveSession(app.ids[static_cast<std::size_t>(row)])
        ->snapshot()
        ->scrollback.size();
}

// The sheet in a window of its own, shown as the window's sheet host shows it: built once, loading
// at once.
struct RewindSheetWindow {
    explicit RewindSheetWindow(ScriptedSessions& app) : app(app) {
        addViewModules(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kestrune.Sheets\n"
                          "Window { width: 700; height: 660; visible: true\n"
                          "  RewindSheet { objectName: \"sheet\"; anchors.fill: parent } }",
                          QUrl(QStringLiteral("qrc:/tests/RewindSheetWindow.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            qWarning() << component.errors();
            return;
        }
        sheet = window->findChild<QQuickItem*>(QStringLiteral("sheet"));
        model = sheet->findChild<RewindSheetModel*>(QStringLiteral("rewindSheetModel"));
        finished = std::make_unique<QSignalSpy>(sheet, SIGNAL(finished()));
        shown = QTest::qWaitForWindowExposed(window.get()) && testkit::giveKeyboard(window.get()) &&
                app.pumpUntil([&] { return !model->isLoading(); });
    }

    // Under xcb a real key through the X server (xdotool), else a key event.
    static bool realKeys() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }
    void key(int key) {
        static const QHash<int, QString> names{{Qt::Key_Escape, "Escape"},  {Qt::Key_Return, "Return"},
                                               {Qt::Key_Enter, "KP_Enter"}, {Qt::Key_Tab, "Tab"},
                                               {Qt::Key_Space, "space"},    {Qt::Key_Up, "Up"},
                                               {Qt::Key_Down, "Down"}};
        if (realKeys()) {
            QProcess::execute(QStringLiteral("xdotool"), {"key", "--clearmodifiers", names.value(key)});
            QTest::qWait(150);
        } else {
            QTest::keyClick(window.get(), Qt::Key(key));
        }
    }
    QString focusedName() const {
        QQuickItem* focused = window->activeFocusItem();
        return focused ? focused->objectName() : QString();
    }

    ScriptedSessions& app;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* sheet = nullptr;
    RewindSheetModel* model = nullptr;
    std::unique_ptr<QSignalSpy> finished;
    bool shown = false;
};

// The warnings the views give while it lives, passed on as well.
struct HeardWarnings {
    HeardWarnings() {
        heard().clear();
        previous() = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (type == QtWarningMsg || type == QtCriticalMsg) {
                    heard().append(text);
                }
                previous()(type, context, text);
            });
    }
    ~HeardWarnings() { qInstallMessageHandler(previous()); }
    static QStringList& heard() {
        static QStringList texts;
        return texts;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

// Under KESTRUNE_TOUR_SHOTS, the sheet's window as drawn.
void shoot(RewindSheetWindow& sheet, const char* name) {
    const QString folder = qEnvironmentVariable("KESTRUNE_TOUR_SHOTS");
    if (!folder.isEmpty()) {
        QTest::qWait(300);
        QVERIFY(sheet.window->grabWindow().save(folder + QLatin1Char('/') + QLatin1String(name) + ".png"));
    }
}

} // namespace

class RewindSheetTest : public QObject {
    Q_OBJECT

  private slots:
    // "/rewind" with a number as the user counts, alone, and an index that names no prompt: the
    // sheet selects that prompt when listed, else the newest.
    void preselection_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("selected");
        QTest::newRow("/rewind 2") << "/rewind 2" << 1;
        QTest::newRow("/rewind 0") << "/rewind 0" << 0;
        QTest::newRow("/rewind 1") << "/rewind 1" << 0;
        QTest::newRow("/rewind 99") << "/rewind 99" << 4;
        QTest::newRow("/rewind") << "/rewind" << 4;
        QTest::newRow("an index with no point") << "" << 4;
    }
    void preselection() {
        QFETCH(QString, command);
        QFETCH(int, selected);
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        QVERIFY(converseAll(app, 0, {"one", "two", "three", "four", "five"}));
        if (command.isEmpty()) {
            model.openRewindSheet(7);
        } else {
            model.send(app.id(0), command);
        }
        QVERIFY(app.pumpUntil([&] { return model.showRewindSheet(); }));
        RewindSheetWindow sheet(app);
        QVERIFY(sheet.shown);
        QCOMPARE(sheet.model->points()->count(), 5);
        QCOMPARE(sheet.model->selectedIndex(), selected);
        QCOMPARE(sheet.model->mode(), QStringLiteral("all"));
        QCOMPARE(sheet.model->confirmLabel(), QStringLiteral("Rewind chat + files"));
        QVERIFY(sheet.model->canConfirm());
    }

    // What a prompt row reads: its number from 1, its text or "Prompt n", and its saved files.
    void rowTexts_data() {
        QTest::addColumn<int>("promptIndex");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("shownPreview");
        QTest::addColumn<QString>("fileLabel");
        QTest::newRow("empty preview") << 3 << "" << 0 << "#4"
                                       << "Prompt 4"
                                       << "";
        QTest::newRow("one file") << 0 << "fix the build" << 1 << "#1"
                                  << "fix the build"
                                  << "1 file";
        QTest::newRow("three files") << 11 << "rename" << 3 << "#12"
                                     << "rename"
                                     << "3 files";
    }
    void rowTexts() {
        QFETCH(int, promptIndex);
        QFETCH(QString, preview);
        QFETCH(int, files);
        QFETCH(QString, number);
        const RewindSheetModel sheet;
        QCOMPARE(sheet.numberText(promptIndex), number);
        QFETCH(QString, shownPreview);
        QFETCH(QString, fileLabel);
        QCOMPARE(sheet.previewText(preview, promptIndex), shownPreview);
        QCOMPARE(sheet.fileLabel(files), fileLabel);
    }

    void aSessionWithoutPromptsOffersNothing() {
        ScriptedSessions app(1);
        QVERIFY(app.show(0));
        app.app.model->openRewindSheet(-1);
        RewindSheetWindow sheet(app);
        QVERIFY(sheet.shown);
        QVERIFY(sheet.model->isEmpty());
        QCOMPARE(sheet.model->selectedIndex(), -1);
        QVERIFY(!sheet.model->canConfirm());
        QCOMPARE(sheet.model->confirmLabel(), QStringLiteral("Rewind chat + files"));
        sheet.key(Qt::Key_Return);
        app.app.pump();
        QCOMPARE(sheet.finished->count(), 0);
    }

    // Files only hides the toggle and, whatever the toggle says, leaves the composer alone; another
    // mode shows the toggle again as it was.
    void filesOnlyNeverFillsTheComposer() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        QVERIFY(converseAll(app, 0, {"one", "two"}));
        RewindSheetWindow sheet(app);
        QVERIFY(sheet.shown);
        sheet.model->setMode(QStringLiteral("filesOnly"));
        QVERIFY(!sheet.model->showsToggle());
        QCOMPARE(sheet.model->confirmLabel(), QStringLiteral("Restore files"));
        QVERIFY(sheet.model->resubmit());
        sheet.model->restore();
        QVERIFY(app.pumpUntil([&] { return sheet.finished->count() == 1; }));
        QCOMPARE(model.statusMessage(), QStringLiteral("Restored files"));
        QVERIFY(model.rewindComposerRestore().isEmpty());

        RewindSheetWindow again(app);
        QVERIFY(again.shown);
        again.model->setMode(QStringLiteral("filesOnly"));
        again.model->setResubmit(false);
        again.model->setMode(QStringLiteral("conversationOnly"));
        QVERIFY(again.model->showsToggle());
        QVERIFY(!again.model->resubmit());
    }

    // A rewind that fails keeps the sheet with its choices and the error in red; the next attempt
    // clears the error before it starts. The engine refuses before it touches the running turn and
    // the queue.
    void aRefusedRewindKeepsTheSheetAndTheTurn() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        QVERIFY(converseAll(app, 0, {"one", "two"}));
        RewindSheetWindow sheet(app);
        QVERIFY(sheet.shown);

        auto running = app.backend->liveReply();
        model.send(app.id(0), QStringLiteral("running"));
        QVERIFY(app.pumpUntil([&] { return app.backend->requests().size() == 3; }));
        model.send(app.id(0), QStringLiteral("queued"));
        QVERIFY(app.pumpUntil([&] { return model.activeSessionSnapshot()->queuedPrompts.size() == 1; }));

        sheet.model->select(7);
        sheet.model->setMode(QStringLiteral("conversationOnly"));
        sheet.model->setResubmit(false);
        sheet.model->restore();
        QVERIFY(app.pumpUntil([&] { return !sheet.model->isWorking(); }));
        QCOMPARE(sheet.model->errorMessage(), QStringLiteral("Invalid rewind target (prompt 7)"));
        QCOMPARE(sheet.finished->count(), 0);
        QCOMPARE(sheet.model->selectedIndex(), 7);
        QCOMPARE(sheet.model->mode(), QStringLiteral("conversationOnly"));
        QVERIFY(!sheet.model->resubmit());
        auto live = app.app.manager->liveSession(app.ids[0])->snapshot();
        QVERIFY(live->isRunning);
        QCOMPARE(live->queuedPrompts.size(), std::size_t(1));
        QCOMPARE(live->queuedPrompts.front().preview, std::string("queued"));
        auto* error = sheet.sheet->findChild<QQuickItem*>(QStringLiteral("rewindError"));
        QVERIFY(error->isVisible());

        sheet.model->select(0);
        sheet.model->restore();
        QVERIFY(sheet.model->errorMessage().isEmpty());
        QVERIFY(app.pumpUntil([&] { return sheet.finished->count() == 1; }));
        QVERIFY(sheet.model->errorMessage().isEmpty());
        running->finish();
    }

    // The sheet lists the session bound when it was shown; once another is bound (a plan ready
    // elsewhere selects its session), its restore rewinds neither and says why.
    void anotherSessionBoundMeanwhileIsNeverRewound() {
        ScriptedSessions app(2);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(1));
        QVERIFY(converseAll(app, 1, {"other one", "other two"}));
        QVERIFY(app.show(0));
        QVERIFY(converseAll(app, 0, {"one", "two"}));
        RewindSheetWindow sheet(app);
        QVERIFY(sheet.shown);
        QCOMPARE(sheet.model->sessionId(), app.id(0));
        const std::size_t listed = cardCount(app, 0);
        const std::size_t other = cardCount(app, 1);
        app.app.core->eventBus()->post(std::string(ToolNotifications::planReady),
                                       PlanReadyNotice{app.ids[1], "# Plan\n\n1. Step", true});
        QVERIFY(app.pumpUntil([&] { return app.boundId() == app.ids[1]; }));
        sheet.model->select(0);
        sheet.model->restore();
        app.app.pump();
        QCOMPARE(sheet.model->errorMessage(), QStringLiteral("The session changed — open Rewind again"));
        QCOMPARE(sheet.finished->count(), 0);
        QVERIFY(!sheet.model->isWorking());
        QCOMPARE(cardCount(app, 0), listed);
        QCOMPARE(cardCount(app, 1), other);
        QVERIFY(model.rewindComposerRestore().isEmpty());
    }

    // Up and Down move through the prompts, Tab reaches the modes and Space picks one, Return
    // rewinds once even when pressed again while the rewind runs.
    void keysAlone() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        QVERIFY(converseAll(app, 0, {"one", "two", "three"}));
        RewindSheetWindow sheet(app);
        QVERIFY(sheet.shown);
        QCOMPARE(sheet.model->selectedIndex(), 2);
        sheet.key(Qt::Key_Up);
        sheet.key(Qt::Key_Up);
        sheet.key(Qt::Key_Up);
        QCOMPARE(sheet.model->selectedIndex(), 0);
        sheet.key(Qt::Key_Down);
        QCOMPARE(sheet.model->selectedIndex(), 1);

        for (int i = 0; i < 8 && sheet.focusedName() != QStringLiteral("mode-conversationOnly"); ++i) {
            sheet.key(Qt::Key_Tab);
        }
        QCOMPARE(sheet.focusedName(), QStringLiteral("mode-conversationOnly"));
        sheet.key(Qt::Key_Space);
        QCOMPARE(sheet.model->mode(), QStringLiteral("conversationOnly"));
        sheet.key(Qt::Key_Tab);
        QCOMPARE(sheet.focusedName(), QStringLiteral("mode-filesOnly"));
        sheet.key(Qt::Key_Tab);
        QCOMPARE(sheet.focusedName(), QStringLiteral("resubmitSwitch"));
        // The switch shows it has the keyboard as the app's other switches do: a ring all round its
        // capsule, not a knob's thin edge.
        QQuickItem* toggle = sheet.window->activeFocusItem();
        auto* capsule = toggle->property("indicator").value<QQuickItem*>();
        const int ring = focusChangedPixels(sheet.window.get(), toggle,
                                            findItem(sheet.sheet, QStringLiteral("mode-filesOnly")), capsule);
        QVERIFY2(ring >= 2 * int(capsule->width() + capsule->height()), qPrintable(QString::number(ring)));
        QCOMPARE(sheet.focusedName(), QStringLiteral("resubmitSwitch"));
        sheet.key(Qt::Key_Space);
        QVERIFY(!sheet.model->resubmit());

        QSignalSpy rewinds(&model, &AppModel::rewindFinished);
        sheet.key(Qt::Key_Return);
        QVERIFY(sheet.model->isWorking());
        QVERIFY(!sheet.model->canConfirm());
        sheet.key(Qt::Key_Return);
        QVERIFY(app.pumpUntil([&] { return sheet.finished->count() == 1; }));
        app.app.pump();
        QCOMPARE(rewinds.count(), 1);
        QCOMPARE(model.statusMessage(), QStringLiteral("Rewound conversation"));
        QVERIFY(model.rewindComposerRestore().isEmpty());
    }

    // A rewind to an earlier prompt takes down the later prompts' bubbles in the real window, and
    // none of them reads its entry once it is gone.
    void aRewindTakesDownLaterBubblesQuietly() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        model.setShowAuthSheet(false);
        QQmlApplicationEngine engine;
        QQuickWindow* window = testkit::showMainWindow(engine);
        QVERIFY(window);
        QVERIFY(app.show(0));
        QVERIFY(converseAll(app, 0, {"one", "two", "three", "four"}));
        const auto bubbles = [&] { return namedItems(window->contentItem(), "userText").size(); };
        QVERIFY(app.pumpUntil([&] { return bubbles() == 4; }));

        HeardWarnings warnings;
        QSignalSpy rewinds(&model, &AppModel::rewindFinished);
        model.rewindToPrompt(app.id(0), 1, QStringLiteral("conversationOnly"), false);
        QVERIFY(app.pumpUntil([&] { return rewinds.count() == 1; }));
        QVERIFY(app.pumpUntil([&] { return bubbles() == 2; }));
        // The bubbles taken down go at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.app.pump();
        QCOMPARE(HeardWarnings::heard(), QStringList());
    }

    // A fork rewinds files as its source would: the sheet lists the source's snapshot and Return puts
    // the file back. A fork without its source's snapshots (as forks were made before they kept them)
    // says so before the user confirms.
    void aForkRestoresFilesOrSaysItCannot() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        model.setPermissionMode(QStringLiteral("alwaysApprove"));
        const std::filesystem::path notes = std::filesystem::path(app.workspace) / "notes.txt";
        writeFileAtomically(notes, "before");
        const std::string arguments =
            Json{{"file_path", "notes.txt"}, {"old_string", "before"}, {"new_string", "after"}}.dump();
        app.backend->reply({SampleEvent::toolCallStart("c1", "search_replace"),
                            SampleEvent::toolCallFinish({"c1", "search_replace", arguments})});
        app.backend->reply({SampleEvent::textDelta("edited")});
        model.send(app.id(0), QStringLiteral("edit the notes"));
        QVERIFY(app.pumpUntil([&] { return readFileIfExists(notes) == "after"; }));
        QVERIFY(app.settled(app.ids[0]));

        // Forks the source and waits until the new fork is bound.
        std::set<std::string> known{app.ids[0]};
        const auto forkBound = [&] {
            model.forkSession(app.id(0));
            const bool bound = app.pumpUntil([&] {
                return !known.contains(app.boundId()) &&
                       app.boundId() == model.selectedSessionId().toStdString();
            });
            known.insert(app.boundId());
            return bound;
        };
        QVERIFY(forkBound());
        {
            RewindSheetWindow sheet(app);
            QVERIFY(sheet.shown);
            QCOMPARE(sheet.model->selectedIndex(), 0);
            QCOMPARE(sheet.model->points()->points().at(0).fileCount, 1);
            QVERIFY(sheet.model->missingSnapshotText().isEmpty());
            shoot(sheet, "fork-rewind-sheet");
            sheet.key(Qt::Key_Return);
            QVERIFY(app.pumpUntil([&] { return sheet.finished->count() == 1; }));
        }
        QVERIFY(readFileIfExists(notes) == "before");
        QCOMPARE(model.statusMessage(), QStringLiteral("Rewound chat + files"));
        QCOMPARE(model.activeSessionSnapshot()->scrollback.back()->body,
                 std::string("Rewound to prompt 1 (chat + 1 file)."));

        writeFileAtomically(notes, "after");
        QVERIFY(forkBound());
        std::filesystem::remove_all(
            app.app.core->rewindSnapshots()->rewindFolder(app.boundId(), app.workspace));
        RewindSheetWindow sheet(app);
        QVERIFY(sheet.shown);
        QCOMPARE(sheet.model->missingSnapshotText(),
                 QStringLiteral("No file snapshot for #1: the files changed there stay as they are."));
        auto* note = sheet.sheet->findChild<QQuickItem*>(QStringLiteral("missingSnapshotNote"));
        QVERIFY(note && note->isVisible());
        shoot(sheet, "fork-without-snapshots");
        sheet.model->setMode(QStringLiteral("conversationOnly"));
        QVERIFY(sheet.model->missingSnapshotText().isEmpty());
        QVERIFY(!note->isVisible());
    }

    // Escape, and Return on a focused "Cancel" or close button (Return is the rewind only while no
    // button has the focus), close the sheet without rewinding.
    void escapeClosesWithoutRewinding_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << QString() << int(Qt::Key_Escape);
        QTest::newRow("Return on Cancel") << QStringLiteral("cancelButton") << int(Qt::Key_Return);
        QTest::newRow("Enter on the close button") << QStringLiteral("closeButton") << int(Qt::Key_Enter);
    }
    void escapeClosesWithoutRewinding() {
        QFETCH(QString, focused);
        QFETCH(int, key);
        ScriptedSessions app(1);
        QVERIFY(app.show(0));
        QVERIFY(converseAll(app, 0, {"one"}));
        const std::size_t cards = cardCount(app, 0);
        RewindSheetWindow sheet(app);
        QVERIFY(sheet.shown);
        QSignalSpy rewinds(app.app.model.get(), &AppModel::rewindFinished);
        if (!focused.isEmpty()) {
            sheet.sheet->findChild<QQuickItem*>(focused)->forceActiveFocus(Qt::TabFocusReason);
        }
        sheet.key(key);
        QCOMPARE(sheet.finished->count(), 1);
        app.app.pump();
        QCOMPARE(rewinds.count(), 0);
        QCOMPARE(cardCount(app, 0), cards);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_rewindsheet, RewindSheetTest)
#include "tst_rewindsheet.moc"

// The workflows sheet through its view model over a real app model, session manager and workflow
// store in virtual time: the phase words, which catalogue and which runs it lists, its refresh
// rhythm (at once, then 1.5 s after each result, never two at a time, none after the sheet goes),
// "Run" and "Stop"; then the sheet itself driven by keys alone.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "Support/Files.hpp"
#include "Tools/BuiltInToolSet.hpp"
#include "Tools/Workflows/WorkflowCatalog.hpp"
#include "Tools/Workflows/WorkflowStore.hpp"
#include "UI/Sheets/WorkflowsSheetModel.hpp"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// Two stored sessions of one workspace in virtual time, with a workflow of the user's and one of the
// project's on disk.
struct WorkflowsApp {
    WorkflowsApp() : sessions(2, setup()) {
        writeFileAtomically(app().core->paths().workflowsDirectory() / "mine.md", "Mine\n- Look around\n");
        writeFileAtomically(std::filesystem::path(sessions.workspace) / ".zori/workflows/tidy.md",
                            "Tidy the code\n- Sort imports\n- Drop dead code\n- Format\n");
    }

    AppHarness::Setup setup() {
        AppHarness::Setup setup;
        setup.clock = clock;
        return setup;
    }

    AppHarness& app() { return sessions.app; }
    WorkflowStore& store() { return *app().core->tools().workflows(); }

    // The sheet's model on screen, after its first refresh.
    std::unique_ptr<WorkflowsSheetModel> openSheet() {
        auto sheet = std::make_unique<WorkflowsSheetModel>();
        sheet->setApp(app().model.get());
        QSignalSpy refreshed(sheet.get(), &WorkflowsSheetModel::refreshed);
        sheet->start();
        app().pump();
        [&] { QCOMPARE(refreshed.count(), 1); }();
        return sheet;
    }

    // Moves virtual time on and lets the refresh it brings land.
    void advance(std::chrono::milliseconds by) {
        clock->advance(by);
        app().pump();
    }

    // Starts a run in the store and waits (in real time) until its thread has recorded the first step.
    std::string startRun(const std::string& name, const std::string& sessionId,
                         std::vector<std::string> steps) {
        const std::string id = store().start(name, sessionId, std::move(steps));
        pumpUntil(app(), [&] { return store().runs().front().progress.starts_with("Step 1/"); });
        return id;
    }

    // Waits (in real time) until the store's run has reached `phase`: the store steps on its own thread.
    bool reaches(const std::string& runId, WorkflowRun::Phase phase) {
        return pumpUntil(app(), [&] {
            for (const WorkflowRun& run : store().runs()) {
                if (run.id == runId) {
                    return run.phase == phase;
                }
            }
            return false;
        });
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    ScriptedSessions sessions;
};

QStringList names(const WorkflowDefinitionListModel& list) {
    QStringList found;
    for (const WorkflowDefinition& definition : list.definitions()) {
        found << QString::fromStdString(definition.name);
    }
    return found;
}

QStringList builtInNames() {
    QStringList found;
    for (const WorkflowDefinition& definition : builtInWorkflows()) {
        found << QString::fromStdString(definition.name);
    }
    return found;
}

// The row of the run as the sheet shows it: "name|progress|phase|tone|stoppable".
QString shownRun(const WorkflowRunListModel& runs, const std::string& runId) {
    for (int row = 0; row < runs.rowCount(); ++row) {
        const QModelIndex at = runs.index(row);
        if (runs.data(at, WorkflowRunListModel::IdRole).toString().toStdString() == runId) {
            return QStringList{runs.data(at, WorkflowRunListModel::NameRole).toString(),
                               runs.data(at, WorkflowRunListModel::ProgressRole).toString(),
                               runs.data(at, WorkflowRunListModel::PhaseRole).toString(),
                               runs.data(at, WorkflowRunListModel::ToneRole).toString(),
                               runs.data(at, WorkflowRunListModel::StoppableRole).toBool() ? "stop" : "-"}
                .join('|');
        }
    }
    return QStringLiteral("(not shown)");
}

} // namespace

class WorkflowsSheetTest : public QObject {
    Q_OBJECT

  private slots:
    void thePhaseTable() {
        const struct {
            WorkflowRun::Phase phase;
            const char* word;
            const char* tone;
            bool stoppable;
        } cases[]{
            {WorkflowRun::Phase::running, "running", "accent", true},
            {WorkflowRun::Phase::paused, "paused", "orange", false},
            {WorkflowRun::Phase::completed, "completed", "green", false},
            {WorkflowRun::Phase::failed, "failed", "red", false},
            {WorkflowRun::Phase::stopped, "stopped", "secondary", false},
        };
        for (const auto& test : cases) {
            const WorkflowPhaseLook look = workflowPhaseLook(test.phase);
            QCOMPARE(look.word, QString::fromUtf8(test.word));
            QCOMPARE(look.tone, QString::fromUtf8(test.tone));
            QCOMPARE(look.stoppable, test.stoppable);
        }
    }

    // Without a selected session there is no workspace: the built-ins and the user's workflows, and
    // the runs of every session. With one selected: its project's workflows too, and its runs only.
    void whatIsListedFollowsTheSelection() {
        WorkflowsApp jobs;
        const std::string first = jobs.sessions.ids[0];
        const std::string second = jobs.sessions.ids[1];
        const std::string mine = jobs.startRun("Mine", first, {"Look around", "Look again"});
        const std::string theirs = jobs.startRun("Other", second, {"Wait", "Wait more"});
        {
            auto sheet = jobs.openSheet();
            QCOMPARE(names(*sheet->definitions()), builtInNames() << "mine");
            QCOMPARE(sheet->runs()->rowCount(), 2);
        }
        QVERIFY(jobs.sessions.show(0));
        auto sheet = jobs.openSheet();
        QCOMPARE(names(*sheet->definitions()), builtInNames() << "mine"
                                                              << "tidy");
        QCOMPARE(sheet->runs()->rowCount(), 1);
        QCOMPARE(shownRun(*sheet->runs(), mine),
                 QStringLiteral("Mine|Step 1/2: Look around|running|accent|stop"));
        QCOMPARE(shownRun(*sheet->runs(), theirs), QStringLiteral("(not shown)"));
        jobs.store().stop(mine);
        jobs.store().stop(theirs);
    }

    // A run that ends shows "completed" at the first refresh after it, within one period; meanwhile
    // "Run" starts a run that shows at the next refresh, at the top.
    void aRunFinishesWithinOnePeriod() {
        WorkflowsApp jobs;
        QVERIFY(jobs.sessions.show(0));
        const std::string quick = jobs.startRun("Quick", jobs.sessions.ids[0], {"Only step"});
        auto sheet = jobs.openSheet();
        QCOMPARE(shownRun(*sheet->runs(), quick),
                 QStringLiteral("Quick|Step 1/1: Only step|running|accent|stop"));
        QSignalSpy refreshed(sheet.get(), &WorkflowsSheetModel::refreshed);

        sheet->runWorkflow(QStringLiteral("tidy"));
        QVERIFY(pumpUntil(jobs.app(), [&] { return jobs.store().runs().size() == 2; }));
        QCOMPARE(jobs.app().model->statusMessage(), QStringLiteral("Workflow tidy"));
        QCOMPARE(sheet->runs()->rowCount(), 1); // starting refreshes nothing

        jobs.clock->advance(WorkflowStore::stepInterval);
        QVERIFY(jobs.reaches(quick, WorkflowRun::Phase::completed));
        QCOMPARE(refreshed.count(), 0);
        jobs.advance(WorkflowsSheetModel::refreshInterval - WorkflowStore::stepInterval);
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(shownRun(*sheet->runs(), quick), QStringLiteral("Quick|Done|completed|green|-"));
        QCOMPARE(sheet->runs()->rowCount(), 2);
        QCOMPARE(sheet->runs()->data(sheet->runs()->index(0), WorkflowRunListModel::NameRole).toString(),
                 QStringLiteral("tidy"));
    }

    // "Stop" says so on the status line at once and shows "stopped" at the next refresh; a stop that
    // reaches a run which finished meanwhile leaves it "completed".
    void stopAndAStopThatCameTooLate() {
        WorkflowsApp jobs;
        QVERIFY(jobs.sessions.show(0));
        const std::string longRun = jobs.startRun("Long", jobs.sessions.ids[0], {"One", "Two", "Three"});
        const std::string quick = jobs.startRun("Quick", jobs.sessions.ids[0], {"Only step"});
        auto sheet = jobs.openSheet();
        QCOMPARE(shownRun(*sheet->runs(), quick),
                 QStringLiteral("Quick|Step 1/1: Only step|running|accent|stop"));

        sheet->stopRun(QString::fromStdString(longRun));
        QVERIFY(pumpUntil(jobs.app(), [&] {
            return jobs.app().model->statusMessage() == QStringLiteral("Workflow stopped");
        }));
        QCOMPARE(shownRun(*sheet->runs(), longRun), QStringLiteral("Long|Step 1/3: One|running|accent|stop"));

        jobs.clock->advance(WorkflowStore::stepInterval);
        QVERIFY(jobs.reaches(quick, WorkflowRun::Phase::completed));
        sheet->runWorkflow(QStringLiteral("mine")); // another status line first
        QVERIFY(pumpUntil(jobs.app(), [&] {
            return jobs.app().model->statusMessage() == QStringLiteral("Workflow mine");
        }));
        sheet->stopRun(QString::fromStdString(quick)); // the row still offered "Stop"
        QVERIFY(pumpUntil(jobs.app(), [&] {
            return jobs.app().model->statusMessage() == QStringLiteral("Workflow stopped");
        }));
        jobs.advance(WorkflowsSheetModel::refreshInterval - WorkflowStore::stepInterval);
        QCOMPARE(shownRun(*sheet->runs(), longRun), QStringLiteral("Long|Stopped|stopped|secondary|-"));
        QCOMPARE(shownRun(*sheet->runs(), quick), QStringLiteral("Quick|Done|completed|green|-"));
    }

    // The next refresh is timed from the landing of the one before: while a query waits on the
    // workers no second one starts, however much time passes. Once the sheet stops, nothing more runs,
    // and a query under way then writes nothing.
    void refreshesNeverOverlapAndEndWithTheSheet() {
        WorkflowsApp jobs;
        auto sheet = jobs.openSheet();
        QSignalSpy refreshed(sheet.get(), &WorkflowsSheetModel::refreshed);
        jobs.clock->advance(WorkflowsSheetModel::refreshInterval);
        jobs.app().manualMain->runPending(); // the refresh asks the workers
        QCOMPARE(jobs.app().manualWorkers->pendingCount(), 1u);
        jobs.clock->advance(10s);
        QCOMPARE(jobs.app().manualMain->pendingCount(), 0u);
        QCOMPARE(jobs.app().manualWorkers->pendingCount(), 1u);
        jobs.app().pump();
        QCOMPARE(refreshed.count(), 1);
        jobs.advance(WorkflowsSheetModel::refreshInterval - 1ms);
        QCOMPARE(refreshed.count(), 1);
        jobs.advance(1ms);
        QCOMPARE(refreshed.count(), 2);

        // Stopped with a query under way: it lands without writing, and no timer follows.
        const std::string run = jobs.startRun("Late", jobs.sessions.ids[0], {"One", "Two"});
        jobs.clock->advance(WorkflowsSheetModel::refreshInterval);
        jobs.app().manualMain->runPending();
        sheet->stop();
        jobs.app().pump();
        jobs.advance(10s);
        QCOMPARE(refreshed.count(), 2);
        QCOMPARE(sheet->runs()->rowCount(), 0);

        // Shown again: at once.
        sheet->start();
        jobs.app().pump();
        QCOMPARE(refreshed.count(), 3);
        QCOMPARE(sheet->runs()->rowCount(), 1);
        jobs.store().stop(run);
    }

    // The sheet going away with a query under way: the query's answer finds no sheet.
    void theSheetGoesWithAQueryUnderWay() {
        WorkflowsApp jobs;
        auto sheet = std::make_unique<WorkflowsSheetModel>();
        sheet->setApp(jobs.app().model.get());
        sheet->start();
        jobs.app().manualMain->runPending();
        QCOMPARE(jobs.app().manualWorkers->pendingCount(), 1u);
        sheet.reset();
        jobs.app().pump();
        jobs.advance(10s);
        QCOMPARE(jobs.app().manualMain->pendingCount(), 0u);
    }

    // Thousands of workflows in the catalog and thousands of runs make only the rows in view of each
    // list, at its start and at its end.
    void manyWorkflowsAndRunsMakeOnlyTheRowsInView() {
        WorkflowsApp jobs;
        for (int i = 0; i < 2000; ++i) {
            writeFileAtomically(jobs.app().core->paths().workflowsDirectory() /
                                    QStringLiteral("w%1.md").arg(i, 4, 10, QLatin1Char('0')).toStdString(),
                                "Workflow\n- One step\n");
        }
        QVERIFY(jobs.sessions.show(0));
        QQuickView view;
        addViewModules(*view.engine());
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Kestrune.Sheets\nWorkflowsSheet { }",
                          QUrl(QStringLiteral("qrc:/test/Workflows.qml")));
        QObject* root = component.createWithInitialProperties(
            {{"app", QVariant::fromValue<QObject*>(jobs.app().model.get())}});
        QVERIFY2(root, qPrintable(component.errorString()));
        view.setContent(QUrl(), &component, root);
        auto* sheet = qobject_cast<QQuickItem*>(root);
        auto* model = root->property("model").value<WorkflowsSheetModel*>();
        view.resize(560, 900);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        jobs.app().pump();
        QVERIFY(model->definitions()->rowCount() > 2000);
        std::vector<WorkflowRun> runs(2000);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            runs[i].id = "R" + std::to_string(i);
            runs[i].name = "run " + std::to_string(i);
            runs[i].phase = WorkflowRun::Phase::completed;
        }
        model->runs()->apply(runs);

        const struct {
            const char* row;
            QString first;
            QString last;
        } lists[]{
            {"definitionRow", names(*model->definitions()).first(), names(*model->definitions()).last()},
            {"runRow", QStringLiteral("run 0"), QStringLiteral("run 1999")}};
        for (const auto& list : lists) {
            const auto shows = [&](const QString& name) {
                for (QQuickItem* made : namedItems(sheet, list.row)) {
                    if (made->property("name").toString() == name) {
                        return true;
                    }
                }
                return false;
            };
            QTRY_VERIFY2(shows(list.first), list.row);
            QVERIFY2(namedItems(sheet, list.row).size() <= 80,
                     qPrintable(QString::number(namedItems(sheet, list.row).size())));
            QQuickItem* rows = namedItems(sheet, list.row).first()->parentItem()->parentItem();
            QVERIFY(QMetaObject::invokeMethod(rows, "positionViewAtEnd"));
            QTRY_VERIFY2(shows(list.last), list.row);
            QVERIFY2(namedItems(sheet, list.row).size() <= 80,
                     qPrintable(QString::number(namedItems(sheet, list.row).size())));
        }
    }

    // By keys alone: Tab reaches "Run" and "Done", Space on "Run" starts that workflow, Tab reaches
    // the run's "Stop", Space stops it, Return is "Done".
    void theSheetByKeysAlone() {
        WorkflowsApp jobs;
        QVERIFY(jobs.sessions.show(0));
        QQuickView view;
        addViewModules(*view.engine());
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Kestrune.Sheets\nWorkflowsSheet { }",
                          QUrl(QStringLiteral("qrc:/test/Workflows.qml")));
        QObject* root = component.createWithInitialProperties(
            {{"app", QVariant::fromValue<QObject*>(jobs.app().model.get())}});
        QVERIFY2(root, qPrintable(component.errorString()));
        view.setContent(QUrl(), &component, root);
        auto* sheet = qobject_cast<QQuickItem*>(root);
        auto* model = root->property("model").value<WorkflowsSheetModel*>();
        view.resize(560, 900);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.show();
        view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        jobs.app().pump();
        QVERIFY(findItem(sheet, "runsEmptyText"));
        // The rows are made as the lists lay out, on the frames after the refresh.
        QTRY_COMPARE(findItems(sheet, "definitionRow").size(), builtInNames().size() + 2);

        // Tab to the project's "Run", past "Done", and press Space.
        sheet->forceActiveFocus();
        QStringList reached;
        for (int i = 0; i < 20 && !reached.contains("runButton:tidy"); ++i) {
            QTest::keyClick(&view, Qt::Key_Tab);
            reached << view.activeFocusItem()->objectName();
        }
        QVERIFY(reached.contains("doneButton"));
        QVERIFY(reached.contains("runButton:tidy"));
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(pumpUntil(jobs.app(), [&] { return jobs.store().runs().size() == 1; }));
        QCOMPARE(jobs.store().runs().front().name, std::string("tidy"));
        jobs.advance(WorkflowsSheetModel::refreshInterval);
        QTRY_VERIFY(findItem(sheet, "stopButton"));

        for (int i = 0; i < 20 && view.activeFocusItem()->objectName() != "stopButton"; ++i) {
            QTest::keyClick(&view, Qt::Key_Tab);
        }
        QCOMPARE(view.activeFocusItem()->objectName(), QStringLiteral("stopButton"));
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(pumpUntil(jobs.app(), [&] {
            return jobs.app().model->statusMessage() == QStringLiteral("Workflow stopped");
        }));
        QCOMPARE(jobs.store().runs().front().phase, WorkflowRun::Phase::stopped);
        QCOMPARE(model->runs()->rowCount(), 1);

        // With no button focused, Return is "Done" (on a focused button it presses that button).
        QSignalSpy finished(sheet, SIGNAL(finished()));
        view.activeFocusItem()->setFocus(false);
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_workflowssheet, WorkflowsSheetTest)
#include "tst_workflowssheet.moc"

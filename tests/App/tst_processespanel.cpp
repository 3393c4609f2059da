// The processes panel: its list model over the app's process lists (joined in order, rebuilt once
// per change, the opened reports kept by id, titles in the user's locale, the host's actions asked
// only when they apply) and the panel drawn offscreen in both layouts.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "UI/Inspector/ProcessesPanelModel.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using Kind = ProcessItem::Kind;

ProcessItem item(std::string id, Kind kind, std::string status, std::string title = "t",
                 std::string sessionId = "", std::string sessionTitle = "", std::string report = "") {
    ProcessItem made;
    made.id = std::move(id);
    made.kind = kind;
    made.status = std::move(status);
    made.title = std::move(title);
    made.sessionId = std::move(sessionId);
    made.sessionTitle = std::move(sessionTitle);
    made.report = std::move(report);
    return made;
}

QVariant role(const ProcessesPanelModel& model, int row, ProcessesPanelModel::Role role) {
    return model.data(model.index(row), role);
}

QStringList column(const ProcessesPanelModel& model, ProcessesPanelModel::Role which) {
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row) {
        values << role(model, row, which).toString();
    }
    return values;
}

int rowOf(const ProcessesPanelModel& model, const QString& key) {
    return column(model, ProcessesPanelModel::KeyRole).indexOf(key);
}

QQuickItem* visibleNamed(QQuickItem* root, const char* name, int nth = 0) {
    int seen = 0;
    for (QQuickItem* item : namedItems(root, name)) {
        if (item->isVisible() && seen++ == nth) {
            return item;
        }
    }
    return nullptr;
}

// After the next frame, which lays out what changed since the last one.
void click(QQuickView& view, QQuickItem* item) {
    QSignalSpy drawn(&view, &QQuickWindow::frameSwapped);
    view.update();
    drawn.wait(1000);
    QTest::mouseClick(&view, Qt::LeftButton, {}, item->mapToScene(QPointF(4, item->height() / 2)).toPoint());
}

// The panel in a 360-point column, over the harness's app model (for the theme).
struct PanelView {
    PanelView() {
        addViewModules(*view.engine());
        QQmlComponent component(view.engine());
        component.setData(R"(
            import QtQuick
            import Kestrune.Inspector
            Item {
                width: 360
                height: 640
                property alias panel: panel
                ProcessesPanel { id: panel; width: 340; x: 10; canKill: true; canOpenSession: true
                                 selectedSessionId: "mine" }
            }
        )",
                          QUrl(QStringLiteral("qrc:/tests/ProcessesPanelHost.qml")));
        QObject* root = component.create();
        if (!root) {
            qWarning() << component.errors();
            return;
        }
        view.setContent(QUrl(), &component, root);
        view.show();
        panel = root->property("panel").value<QQuickItem*>();
        model = panel->property("model").value<ProcessesPanelModel*>();
    }
    QQuickItem* root() const { return view.rootObject(); }

    AppHarness app;
    QQuickView view;
    QQuickItem* panel = nullptr;
    ProcessesPanelModel* model = nullptr;
};

} // namespace

class ProcessesPanelTest : public QObject {
    Q_OBJECT

  private slots:
    // The app's two lists, one after the other: several changes applied to a list are read once,
    // on the next turn of the event loop; an equal list changes nothing.
    void sourcesJoinInOrderAndAreReadOncePerChange() {
        ProcessListModel shells;
        ProcessListModel subagents;
        ProcessesPanelModel model;
        model.setSources({QVariant::fromValue<QObject*>(&shells), QVariant::fromValue<QObject*>(&subagents)});
        QSignalSpy rebuilt(&model, &ProcessesPanelModel::changed);

        shells.apply({item("sh", Kind::shell, "running", "build")});
        subagents.apply({item("s1", Kind::subagent, "done", "b"), item("s2", Kind::subagent, "done", "a")});
        QCOMPARE(model.rowCount(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(column(model, ProcessesPanelModel::KeyRole),
                 QStringList({"item:terminal:sh", "subagents", "item:person.2:s1", "item:person.2:s2"}));

        // Removals, a move, an insertion and a changed row in one apply: still one rebuild.
        subagents.apply({item("s3", Kind::subagent, "running", "c"),
                         item("s2", Kind::subagent, "failed", "a"), item("s1", Kind::subagent, "done", "b")});
        QCoreApplication::processEvents();
        QCOMPARE(rebuilt.count(), 2);
        QCOMPARE(column(model, ProcessesPanelModel::KeyRole),
                 QStringList({"item:terminal:sh", "subagents", "item:person.2:s3", "item:person.2:s2",
                              "item:person.2:s1"}));
        QCOMPARE(model.headerCountText(), QStringLiteral("2 live"));

        subagents.apply({item("s3", Kind::subagent, "running", "c"),
                         item("s2", Kind::subagent, "failed", "a"), item("s1", Kind::subagent, "done", "b")});
        QCoreApplication::processEvents();
        QCOMPARE(rebuilt.count(), 2);
    }

    // Opened by id: a row opened while live stays open once finished (and its title no longer
    // toggles it); an id whose item left and came back is still open; ids of rows that cannot
    // open change nothing.
    void openedReportsAreKeptByIdAcrossUpdates() {
        ProcessesPanelModel model;
        model.setItems(
            {item("w", Kind::monitor, "running", "watch"), item("d", Kind::shell, "done", "plain")});
        const QString watch = QStringLiteral("item:antenna.radiowaves.left.and.right:w");
        model.toggleExpanded(QStringLiteral("w"));
        model.toggleExpanded(QStringLiteral("d"));
        QCOMPARE(model.expandedProcessIds(), QStringList({"w"}));
        QVERIFY(role(model, rowOf(model, watch), ProcessesPanelModel::ReportShownRole).toBool());
        QCOMPARE(role(model, rowOf(model, watch), ProcessesPanelModel::LiveLineRole).toString(),
                 QStringLiteral("Running…"));

        model.setItems(
            {item("d", Kind::shell, "done", "plain"), item("w", Kind::monitor, "completed", "watch")});
        const int finished = rowOf(model, watch);
        QVERIFY(role(model, finished, ProcessesPanelModel::ReportShownRole).toBool());
        QVERIFY(!role(model, finished, ProcessesPanelModel::ExpandableRole).toBool());
        QVERIFY(role(model, finished, ProcessesPanelModel::ShowsNoReportRole).toBool());
        model.toggleExpanded(QStringLiteral("w"));
        QVERIFY(role(model, rowOf(model, watch), ProcessesPanelModel::ReportShownRole).toBool());

        model.setItems({});
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.hasItems());
        model.setItems({item("w", Kind::monitor, "running", "watch")});
        QCOMPARE(model.expandedProcessIds(), QStringList({"w"}));
        QVERIFY(role(model, 0, ProcessesPanelModel::ReportShownRole).toBool());
    }

    // Titles compare in the user's locale ignoring case: "É" sorts with "E", before "Z" (byte order
    // would put it last); equal titles keep the host's order.
    void titlesFollowTheUsersLocale() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ProcessesPanelModel model;
        model.setItems(
            {item("1", Kind::shell, "done", "Zulu", "a", "A"), item("2", Kind::shell, "done", "beta", "a"),
             item("3", Kind::shell, "done", "Émile", "a"), item("4", Kind::shell, "done", "alpha", "a"),
             item("5", Kind::shell, "done", "Alpha", "a"), item("6", Kind::shell, "done", "x", "b", "B")});
        QVERIFY(model.grouped());
        QCOMPARE(column(model, ProcessesPanelModel::TitleRole),
                 QStringList({"A", "alpha", "Alpha", "beta", "Émile", "Zulu", "B", "x"}));
    }

    // Numbers in titles read as numbers: "bg 2" before "bg 10", not after it as text would have it.
    void titlesReadNumbersAsNumbers() {
        ProcessesPanelModel model;
        model.setItems(
            {item("10", Kind::shell, "done", "bg 10", "a", "A"), item("1", Kind::shell, "done", "bg 1", "a"),
             item("2", Kind::shell, "done", "bg 2", "a"), item("0", Kind::shell, "done", "bg 0", "a"),
             item("11", Kind::shell, "done", "bg 11", "a"), item("x", Kind::shell, "done", "x", "b", "B")});
        QVERIFY(model.grouped());
        QCOMPARE(column(model, ProcessesPanelModel::TitleRole),
                 QStringList({"A", "bg 0", "bg 1", "bg 2", "bg 10", "bg 11", "B", "x"}));
    }

    // Stop only for live work with the host's action; open only a named chat with the host's action.
    void theHostsActionsAreAskedOnlyWhenTheyApply() {
        ProcessesPanelModel model;
        model.setItems({item("live", Kind::shell, "running", "t", "a"),
                        item("done", Kind::shell, "done", "t", "b"),
                        item("anon", Kind::subagent, "pending")});
        QSignalSpy kills(&model, &ProcessesPanelModel::killRequested);
        QSignalSpy opens(&model, &ProcessesPanelModel::openSessionRequested);
        for (const char* id : {"live", "done", "anon", "missing"}) {
            model.kill(QString::fromLatin1(id));
        }
        for (const char* id : {"a", "__unknown__", ""}) {
            model.openSession(QString::fromLatin1(id));
        }
        QCOMPARE(kills.count() + opens.count(), 0);

        model.setCanKill(true);
        model.setCanOpenSession(true);
        for (const char* id : {"live", "done", "anon", "missing"}) {
            model.kill(QString::fromLatin1(id));
        }
        for (const char* id : {"a", "__unknown__", ""}) {
            model.openSession(QString::fromLatin1(id));
        }
        QCOMPARE(kills.count(), 2);
        QCOMPARE(kills.at(0).at(0).toString(), QStringLiteral("live"));
        QCOMPARE(kills.at(1).at(0).toString(), QStringLiteral("anon"));
        QCOMPARE(opens.count(), 1);
        QCOMPARE(opens.at(0).at(0).toString(), QStringLiteral("a"));
        QVERIFY(!role(model, rowOf(model, QStringLiteral("group:__unknown__")),
                      ProcessesPanelModel::PressableRole)
                     .toBool());
        QVERIFY(role(model, rowOf(model, QStringLiteral("group:a")), ProcessesPanelModel::PressableRole)
                    .toBool());
    }

    // Several chats: headers with "This chat" on the open one, which comes first; pressing another
    // header's title asks to open that chat, the unknown chat's title cannot be pressed; a stop
    // button stops its own row; a failed report shows open and red; a title opens its report.
    void theGroupedLayoutDrawsHeadersAndRows() {
        PanelView v;
        QVERIFY(v.panel);
        QSignalSpy kills(v.panel, SIGNAL(killRequested(QString)));
        QSignalSpy opens(v.panel, SIGNAL(openSessionRequested(QString)));
        v.model->setItems({item("o1", Kind::shell, "failed", "make", "other", "Other chat", "error: missing"),
                           item("m1", Kind::shell, "running", "serve", "mine", "My chat"),
                           item("m2", Kind::subagent, "completed", "review", "mine", "My chat", "All good."),
                           item("u1", Kind::monitor, "running", "tail", "", "")});
        QVERIFY(QTest::qWaitForWindowExposed(&v.view));
        QTRY_COMPARE(namedItems(v.root(), "groupTitleText").size(), 3);
        QCOMPARE(visibleNamed(v.root(), "processesCount")->property("text").toString(),
                 QStringLiteral("2 live · 3 chats"));
        QCOMPARE(visibleNamed(v.root(), "groupTitleText", 0)->property("text").toString(),
                 QStringLiteral("My chat"));
        QCOMPARE(namedItems(v.root(), "thisChat").size(), 3);
        QCOMPARE(visibleNamed(v.root(), "thisChat"), namedItems(v.root(), "thisChat").first());
        QVERIFY(!namedItems(v.root(), "thisChat").at(1)->isVisible());

        QList<QQuickItem*> titles = namedItems(v.root(), "groupTitle");
        QCOMPARE(titles.at(1)->parentItem()->parentItem()->property("targetId").toString(),
                 QStringLiteral("__unknown__"));
        QVERIFY(!titles.at(1)->isEnabled());
        click(v.view, titles.at(1));
        click(v.view, titles.at(2));
        QCOMPARE(opens.count(), 1);
        QCOMPARE(opens.at(0).at(0).toString(), QStringLiteral("other"));

        // Rows: serve (live, stoppable), review, tail (live, stoppable), make (failed, open).
        QCOMPARE(namedItems(v.root(), "stopButton").size(), 4);
        QCOMPARE(namedItems(v.root(), "stopButton").at(0)->isVisible(), true);
        QCOMPARE(namedItems(v.root(), "stopButton").at(1)->isVisible(), false);
        click(v.view, namedItems(v.root(), "stopButton").at(2));
        QCOMPARE(kills.count(), 1);
        QCOMPARE(kills.at(0).at(0).toString(), QStringLiteral("u1"));

        QQuickItem* failedReport = namedItems(v.root(), "reportBlock").at(3);
        QVERIFY(failedReport->isVisible());
        QQuickItem* reportText = namedItems(v.root(), "reportText").at(3);
        QCOMPARE(qRound(reportText->property("color").value<QColor>().alphaF() * 10), 9);
        QQuickItem* reviewReport = namedItems(v.root(), "reportBlock").at(1);
        QVERIFY(!reviewReport->isVisible());
        click(v.view, namedItems(v.root(), "processTitle").at(1));
        QTRY_VERIFY(namedItems(v.root(), "reportBlock").at(1)->isVisible());
        QCOMPARE(v.model->expandedProcessIds(), QStringList({"m2"}));
        // Grouped rows name no chat of their own.
        for (QQuickItem* sessionTitle : namedItems(v.root(), "processSessionTitle")) {
            QVERIFY(!sessionTitle->isVisible());
        }
    }

    // One chat: rows with their chat's title, the subagent sub-header, three finished subagents folded
    // into one line until the hide-finished button lists them; without the host's stop action no stop
    // button shows.
    void theSingleChatLayoutFoldsFinishedSubagents() {
        PanelView v;
        QVERIFY(v.panel);
        v.panel->setProperty("canKill", false);
        v.model->setItems({item("sh", Kind::shell, "running", "npm test", "mine", "My chat"),
                           item("s1", Kind::subagent, "completed", "one", "mine", "My chat"),
                           item("s2", Kind::subagent, "Failed", "two", "mine", "My chat", "trace"),
                           item("s3", Kind::subagent, "cancelled", "three", "mine", "My chat")});
        QVERIFY(QTest::qWaitForWindowExposed(&v.view));
        QTRY_VERIFY(visibleNamed(v.root(), "finishedSummary"));
        QCOMPARE(visibleNamed(v.root(), "finishedSummary")->property("text").toString(),
                 QStringLiteral("1 done · 1 failed · 1 stopped"));
        QCOMPARE(visibleNamed(v.root(), "subagentSummary")->property("text").toString(),
                 QStringLiteral("3 subagents"));
        QCOMPARE(visibleNamed(v.root(), "processSessionTitle")->property("text").toString(),
                 QStringLiteral("My chat"));
        QVERIFY(!visibleNamed(v.root(), "stopButton"));
        QVERIFY(!visibleNamed(v.root(), "groupTitle"));

        QQuickItem* hide = visibleNamed(v.root(), "hideFinishedButton");
        QVERIFY(hide);
        click(v.view, hide);
        QTRY_VERIFY(!visibleNamed(v.root(), "finishedSummary"));
        QCOMPARE(namedItems(v.root(), "processTitleText").size(), 4);
        QCOMPARE(v.model->property("showFinishedSubagents").toBool(), true);
        // "Failed" in capitals: the pill reads Failed, the report stays closed until opened.
        QQuickItem* pill = namedItems(v.root(), "statusPillText").at(2);
        QCOMPARE(pill->property("text").toString(), QStringLiteral("Failed"));
        QVERIFY(!namedItems(v.root(), "reportBlock").at(2)->isVisible());
        QCOMPARE(namedItems(v.root(), "statusPillText").at(3)->property("text").toString(),
                 QStringLiteral("Cancelled"));
    }

    // Thousands of shells and running subagents make only the rows in view, at the list's start and
    // at its end.
    void manyProcessesMakeOnlyTheRowsInView() {
        PanelView v;
        QVERIFY(v.panel);
        QVERIFY(QTest::qWaitForWindowExposed(&v.view));
        std::vector<ProcessItem> items;
        for (int i = 0; i < 2500; ++i) {
            items.push_back(
                item("sh" + std::to_string(i), Kind::shell, "running", "shell " + std::to_string(i), "mine"));
            items.push_back(item("sa" + std::to_string(i), Kind::subagent, "running",
                                 "subagent " + std::to_string(i), "mine"));
        }
        v.model->setItems(items);
        QQuickItem* rows = namedItems(v.root(), "processRows").value(0);
        QVERIFY(rows);
        QTRY_VERIFY(rows->property("count").toInt() > 5000);
        const auto madeTitles = [&] {
            QStringList titles;
            for (QQuickItem* title : namedItems(v.root(), "processTitleText")) {
                titles << title->property("text").toString();
            }
            return titles;
        };
        QTRY_VERIFY(!madeTitles().isEmpty());
        QVERIFY2(madeTitles().size() <= 80, qPrintable(QString::number(madeTitles().size())));
        QVERIFY(QMetaObject::invokeMethod(rows, "positionViewAtEnd"));
        const QString last =
            role(*v.model, v.model->rowCount() - 1, ProcessesPanelModel::TitleRole).toString();
        QTRY_VERIFY2(madeTitles().contains(last), qPrintable(last));
        QVERIFY2(madeTitles().size() <= 80, qPrintable(QString::number(madeTitles().size())));
    }

    // No items: the title alone (no count) and the empty text; then the rows of the lists the host
    // gives, as they change.
    void anEmptyPanelSaysSoUntilItsSourcesFill() {
        PanelView v;
        QVERIFY(v.panel);
        QVERIFY(QTest::qWaitForWindowExposed(&v.view));
        QVERIFY(!visibleNamed(v.root(), "processesCount"));
        QCOMPARE(visibleNamed(v.root(), "processesEmpty")->property("text").toString(),
                 QStringLiteral("No background shells, monitors, or subagents"));

        ProcessListModel shells;
        ProcessListModel subagents;
        v.panel->setProperty("sources", QVariantList{QVariant::fromValue<QObject*>(&shells),
                                                     QVariant::fromValue<QObject*>(&subagents)});
        subagents.apply({item("s", Kind::subagent, "running", "explore")});
        shells.apply({item("sh", Kind::shell, "done", "make")});
        QTRY_COMPARE(namedItems(v.root(), "processTitleText").size(), 2);
        QCOMPARE(namedItems(v.root(), "processTitleText").at(0)->property("text").toString(),
                 QStringLiteral("make"));
        QCOMPARE(visibleNamed(v.root(), "processesCount")->property("text").toString(),
                 QStringLiteral("1 live"));
        QCOMPARE(visibleNamed(v.root(), "subagentSummary")->property("text").toString(),
                 QStringLiteral("1 subagent running"));
        QVERIFY(!visibleNamed(v.root(), "processesEmpty"));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_processespanel, ProcessesPanelTest)
#include "tst_processespanel.moc"

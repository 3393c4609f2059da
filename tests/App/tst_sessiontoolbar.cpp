// The session toolbar's view model over the real app model with a bound session: the model menu
// (an unlisted model, none listed; the service's catalogue or one's own server's list), stop only
// while a turn runs, the inspector toggle's value, and
// the title menu's folder ("~" on the clipboard, the full path to the file manager, which the test
// plays on a bus of its own).
#include "App/KestruneApp.hpp"
#include "AppTestRegistry.hpp"
#include "RealInput.hpp"
#include "ScriptedSessions.hpp"
#include "UI/Session/Desk/SessionToolbarModel.hpp"

#include "FileManagerOnTheBus.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Support/Clock.hpp"
#include "support/ListingModelServer.hpp"
#include "support/TempDir.hpp"
#include <QAbstractItemModel>
#include <QClipboard>

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <optional>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The bound session's snapshot changed as `change` says, as if the session had published it.
template <typename Change> void publish(AppModel& model, Change change) {
    SessionSnapshot shown = *model.activeSessionSnapshot();
    change(shown);
    model.setActiveSessionSnapshot(shown);
}

// The vendor's service as the base: nobody is signed in, so nothing is fetched from it.
AppHarness::Setup serviceSetup() {
    AppHarness::Setup setup;
    setup.baseURL = std::string(defaultChatProxyBaseURL);
    return setup;
}

QStringList titles(const QVariantList& rows, const char* key = "title") {
    QStringList out;
    for (const QVariant& row : rows) {
        out << row.toMap().value(QLatin1String(key)).toString();
    }
    return out;
}

// The model menu's rows (it must be open) as their titles, the current one's last when `current`.
QStringList menuTitles(const ModelMenuList& menu, bool current = false) {
    QStringList out;
    for (int row = 0; row < menu.rowCount(); ++row) {
        const QModelIndex at = menu.index(row);
        if (!current || at.data(ModelMenuList::CurrentRole).toBool()) {
            out << at.data(ModelMenuList::TitleRole).toString();
        }
    }
    return out;
}

// The model menu's drawn rows, top to bottom.
QList<QQuickItem*> drawnModelRows(QQuickItem* list) {
    QList<QQuickItem*> rows;
    auto* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* item : content->childItems()) {
        if (item->objectName() == QStringLiteral("modelMenuRow") && item->isVisible()) {
            rows << item;
        }
    }
    std::ranges::sort(rows, {}, [](QQuickItem* item) { return item->y(); });
    return rows;
}

} // namespace

class SessionToolbarTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        bus_.emplace();
        QVERIFY(bus_->started());
        fileManager_.emplace();
        QVERIFY(fileManager_->registered());
    }

    void cleanupTestCase() {
        fileManager_.reset();
        bus_.reset();
    }

    void theModelMenuAlwaysHoldsTheSessionsModel() {
        ScriptedSessions app(1, serviceSetup());
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        SessionToolbarModel toolbar;
        toolbar.setApp(&model);
        ModelMenuList& menu = *toolbar.modelMenu();
        menu.setOpen(true);
        model.availableModels()->apply({{.id = "zori-4.6", .title = "Zori 4.6", .isDefault = true},
                                        {.id = "zori-code-fast-1", .title = "Zori Code Fast"}});
        publish(model, [](SessionSnapshot& s) {
            s.model = "zori-legacy";
            s.reasoningEffort = ReasoningEffort::low;
        });
        QCOMPARE(menuTitles(menu), (QStringList{"Zori 4.6", "Zori Code Fast", "zori-legacy"}));
        QCOMPARE(menuTitles(menu, true), QStringList{"zori-legacy"});
        QCOMPARE(toolbar.modelTitle(), QStringLiteral("zori-legacy (low)"));
        QCOMPARE(toolbar.modelAccessibleName(), QStringLiteral("Model zori-legacy, Low Effort"));
        QCOMPARE(titles(toolbar.efforts(), "name"),
                 (QStringList{"Extra High Effort", "High Effort", "Medium Effort", "Low Effort"}));
        // This system has no on-device model: "Refresh models" alone ends the menu.
        QVERIFY(!toolbar.showsSwitchToZori());
        QVERIFY(!toolbar.showsUseOnDeviceModel());
        QCOMPARE(toolbar.providerName(), QStringLiteral("Zori Build (vEZ)"));

        // Choosing a listed model shows it at once.
        toolbar.chooseModel(QStringLiteral("zori-code-fast-1"));
        QCOMPARE(menuTitles(menu), (QStringList{"Zori 4.6", "Zori Code Fast"}));
        QCOMPARE(toolbar.modelTitle(), QStringLiteral("Zori Code Fast (low)"));

        // No list at all: the session's model alone.
        model.availableModels()->apply({});
        QCOMPARE(menuTitles(menu), QStringList{"zori-code-fast-1"});

        // Closed, the menu holds no rows.
        menu.setOpen(false);
        QCOMPARE(menu.rowCount(), 0);
    }

    // The open model menu lists what the server in use lists: the service's catalogue as the service
    // ranks and names it; one's own server's ids in its order, none called the default, the one in
    // use checked; for one whose list failed, a disabled row saying so, not the service's catalogue.
    // Opened by a click, under xcb a real one through the X server, in a 1280-wide light window.
    void theModelMenuListsWhatTheServerInUseListed_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("inUse");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<bool>("choosable");
        QTest::addColumn<QString>("face");
        QTest::newRow("service in use") << "service"
                                        << "zori-code-fast-1"
                                        << "Zori Build (vEZ)" << QStringList{"Zori 4.6", "Zori Code Fast"}
                                        << "Zori Code Fast" << true << "Zori Code Fast (medium)";
        QTest::newRow("own server listing two, the one in use among them")
            << "listing"
            << "alpha-7b"
            << "Model server at %1" << QStringList{"beta-13b", "alpha-7b"} << "alpha-7b" << true
            << "alpha-7b (medium)";
        // Exactly what it listed: the model in use is not added to them.
        QTest::newRow("own server listing two, the one in use not among them")
            << "listing"
            << "llama3.2:1b"
            << "Model server at %1" << QStringList{"beta-13b", "alpha-7b"} << "" << true
            << "llama3.2:1b (medium)";
        QTest::newRow("own server whose list failed")
            << "silent"
            << "llama3.2:1b"
            << "Model server at %1"
            << QStringList{"%1 did not list its models: it could not be reached — type the model's id in "
                           "Settings → "
                           "Models"}
            << "" << false << "llama3.2:1b (medium)";
    }
    void theModelMenuListsWhatTheServerInUseListed() {
        QFETCH(QString, server);
        QFETCH(QString, inUse);
        QFETCH(QString, header);
        QFETCH(QStringList, rows);
        QFETCH(QString, checked);
        QFETCH(bool, choosable);
        QFETCH(QString, face);
        // Neither ranked order nor the alphabet's: only the server's own puts beta first.
        std::optional<ListingModelServer> listing;
        AppHarness::Setup setup = server == "service" ? serviceSetup() : AppHarness::Setup{};
        if (server == "listing") {
            listing.emplace(std::vector<std::string>{"beta-13b", "alpha-7b"});
            setup.baseURL = listing->baseUrl();
        }
        ScriptedSessions app(1, std::move(setup));
        AppModel& model = *app.app.model;
        model.setAppearance(Enums::Appearance::Light);
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        window->resize(1280, 800);
        QVERIFY(app.show(0));
        model.setShowAuthSheet(false);
        // The start and the selection have asked the server in use; its answer, or none, has landed.
        app.app.pump();
        QVERIFY(app.pumpUntil(
            [&] { return model.modelServerListing().state != ModelServerListing::State::asking; }));
        // The session's model is the one in use, as the session says once its server has answered.
        publish(model, [&](SessionSnapshot& s) {
            s.model = inUse.toStdString();
            s.reasoningEffort = ReasoningEffort::medium;
        });
        if (server == "service") {
            model.availableModels()->apply({{.id = "zori-4.6", .title = "Zori 4.6", .isDefault = true},
                                            {.id = "zori-code-fast-1", .title = "Zori Code Fast"}});
        } else if (server == "listing") {
            // What the menu shows beside these ids is the service's ranking of them.
            QVERIFY(model.availableModels()->choices().front().isDefault);
        } else {
            // A server that gave no list has nothing of the service's put in its place.
            QVERIFY(model.availableModels()->choices().empty());
        }
        const QString place = AppModel::modelServerPlace(
            QString::fromStdString(listing ? listing->baseUrl() : std::string("http://127.0.0.1:9/v1")));
        header.replace(QStringLiteral("%1"), place);
        rows.replaceInStrings(QStringLiteral("%1"), place);

        auto* picker = window->findChild<QQuickItem*>("tw.model");
        QVERIFY(picker);
        QTRY_COMPARE(picker->property("text").toString(), face);
        auto* menu = picker->property("menu").value<QObject*>();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(picker->width() > 0 && picker->isVisible());
        testkit::clickOn(window, picker);
        QTRY_VERIFY(menu->property("opened").toBool());

        // The model section: its header, then its rows.
        auto* list = window->findChild<QQuickItem*>("modelMenuList");
        QVERIFY(list);
        QVERIFY(menu->property("contentItem").value<QQuickItem*>()->isAncestorOf(list));
        auto* toolbar = window->findChild<QQuickItem*>("sessionToolbar")
                            ->property("toolbar")
                            .value<SessionToolbarModel*>();
        QCOMPARE(toolbar->providerName(), header);
        QStringList shown;
        QStringList shownChecked;
        QTRY_COMPARE(drawnModelRows(list).size(), rows.size());
        for (QQuickItem* row : drawnModelRows(list)) {
            shown << row->property("text").toString();
            if (row->property("checked").toBool()) {
                shownChecked << row->property("text").toString();
            }
            QVERIFY2(row->isEnabled() == choosable, qPrintable(shown.last()));
        }
        QCOMPARE(shown, rows);
        QCOMPARE(shownChecked, checked.isEmpty() ? QStringList{} : QStringList{checked});

        if (const QString folder = qEnvironmentVariable("KESTRUNE_TOOLBAR_SHOTS"); !folder.isEmpty()) {
            QTest::qWait(300);
            QProcess::execute(QStringLiteral("import"),
                              {"-window", "root",
                               folder + "/toolbar-model-menu-" +
                                   QString::fromLatin1(QTest::currentDataTag())
                                       .replace(QRegularExpression("[^A-Za-z0-9]+"), "-") +
                                   "-light.png"});
        }
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());

        // "Refresh models" asks one's own server again at once, though it was asked just now.
        if (listing) {
            const auto asked = [&] {
                return std::ranges::count(listing->http().requests(), std::string("/v1/models"),
                                          &RecordedRequest::path);
            };
            const auto before = asked();
            toolbar->refreshModels();
            QVERIFY(app.pumpUntil([&] { return asked() == before + 1; }));
            toolbar->modelMenu()->setOpen(true);
            QCOMPARE(menuTitles(*toolbar->modelMenu()), rows);
        }
    }

    // A model the server starts listing is not called unlisted for longer than the list is fresh:
    // opening the menu asks the server again once the last answer is older than the catalogue's
    // throttle, and not before.
    void anOpenedMenuAsksAgainForAListThatIsNoLongerFresh() {
        ListingModelServer listing({"beta-13b", "alpha-7b"});
        const auto clock = std::make_shared<VirtualClock>();
        AppHarness::Setup setup;
        setup.baseURL = listing.baseUrl();
        setup.clock = clock;
        ScriptedSessions app(1, std::move(setup));
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        SessionToolbarModel toolbar;
        toolbar.setApp(&model);
        QVERIFY(app.pumpUntil(
            [&] { return model.modelServerListing().state == ModelServerListing::State::listed; }));
        // A model the user typed in, which the server does not list yet.
        toolbar.chooseModel(QStringLiteral("gamma-3b"));
        const QString unlisted =
            QStringLiteral("gamma-3b: Not in available models — switch to a listed model");
        QVERIFY(app.pumpUntil([&] { return toolbar.modelHelp().startsWith(unlisted); }));
        ModelMenuList& menu = *toolbar.modelMenu();
        const auto asked = [&] {
            return std::ranges::count(listing.http().requests(), std::string("/v1/models"),
                                      &RecordedRequest::path);
        };
        const auto before = asked();
        listing.listWith(FakeReply::withBody(
            200, R"({"object":"list","data":[{"id":"beta-13b"},{"id":"alpha-7b"},{"id":"gamma-3b"}]})"));

        // Just asked: the list stands.
        menu.setOpen(true);
        app.app.pump();
        QCOMPARE(asked(), before);
        QCOMPARE(menu.currentRow(), -1);
        menu.setOpen(false);

        clock->advance(std::chrono::seconds(9));
        menu.setOpen(true);
        QVERIFY(app.pumpUntil([&] { return menu.currentRow() >= 0; }));
        QCOMPARE(asked(), before + 1);
        QCOMPARE(menuTitles(menu), (QStringList{"beta-13b", "alpha-7b", "gamma-3b"}));
        QCOMPARE(menuTitles(menu, true), QStringList{"gamma-3b"});
        QVERIFY2(!toolbar.modelHelp().startsWith(unlisted), qPrintable(toolbar.modelHelp()));
    }

    void stopActsOnlyWhileATurnRuns() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        SessionToolbarModel toolbar;
        toolbar.setApp(&model);
        QVERIFY(!toolbar.isRunning());
        QSignalSpy status(&model, &AppModel::statusMessageChanged);
        toolbar.stop();
        app.app.pump();
        QCOMPARE(status.count(), 0);
        QSignalSpy changed(&toolbar, &SessionToolbarModel::changed);
        publish(model, [](SessionSnapshot& s) {
            s.isRunning = true;
            s.activityLine = "Running tools";
        });
        QVERIFY(toolbar.isRunning());
        QVERIFY(changed.count() > 0);
        QVERIFY(!toolbar.activityLabel().isEmpty());
    }

    void theModeAndTextSizeMenusAndTheInspectorToggle() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        SessionToolbarModel toolbar;
        toolbar.setApp(&model);
        // A choice rebuilds only its own menu's items: another menu may be open meanwhile.
        QSignalSpy modes(&toolbar, &SessionToolbarModel::modesChanged);
        QSignalSpy sizes(&toolbar, &SessionToolbarModel::textSizesChanged);
        toolbar.modelMenu()->setOpen(true);
        QSignalSpy models(toolbar.modelMenu(), &ModelMenuList::modelReset);
        QSignalSpy efforts(&toolbar, &SessionToolbarModel::effortsChanged);
        toolbar.chooseMode(QStringLiteral("auto"));
        QCOMPARE(modes.count(), 1);
        QCOMPARE(sizes.count(), 0);
        QCOMPARE(toolbar.modeTitle(), QStringLiteral("Auto"));
        QCOMPARE(toolbar.modeAccessibleName(), QStringLiteral("Session mode Auto"));
        QCOMPARE(titles(toolbar.modes(), "name"), (QStringList{"Normal", "Plan", "Auto", "Always-Approve"}));

        toolbar.chooseTextSize(2);
        QCOMPARE(model.detailTextSize(), Enums::DetailTextSize::Large);
        QCOMPARE(toolbar.textSizeAccessibleName(), QStringLiteral("Text size, Large"));
        QCOMPARE(toolbar.textSizeHelp(), QStringLiteral("Chat text size — Large"));
        QCOMPARE(sizes.count(), 1);
        QCOMPARE(modes.count(), 1);

        // Session rows coming and going leave the menus' rows alone, so their items are not rebuilt.
        QSignalSpy changes(&toolbar, &SessionToolbarModel::changed);
        std::vector<DashboardRow> rows = model.rows()->rows();
        for (int i = 0; i < 50; ++i) {
            rows.push_back(DashboardRow{.id = "other" + std::to_string(i), .title = "Other", .cwd = "/w"});
            model.rows()->apply(rows);
        }
        QCOMPARE(changes.count(), 50);
        QCOMPARE(modes.count() + sizes.count() + models.count() + efforts.count(), 2);

        QVERIFY(toolbar.inspectorShown());
        QCOMPARE(toolbar.inspectorAccessibleValue(), QStringLiteral("Visible"));
        toolbar.setInspectorShown(false);
        QVERIFY(!model.showContextInspector());
        QCOMPARE(toolbar.inspectorAccessibleValue(), QStringLiteral("Hidden"));
    }

    void theTitleMenuCopiesTheTildePathAndShowsTheFullOne() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        SessionToolbarModel toolbar;
        toolbar.setApp(&model);
        // The harness's workspace lies in its home folder.
        const QString folder = model.sessionChrome().subtitle;
        QVERIFY(folder.startsWith(QDir::homePath() + QLatin1Char('/')));
        const QString tilde = QLatin1Char('~') + folder.mid(QDir::homePath().size());
        QCOMPARE(toolbar.folderPath(), folder);
        QCOMPARE(toolbar.windowSubtitle(), tilde);
        toolbar.copyPath();
        QCOMPARE(QGuiApplication::clipboard()->text(), tilde);
        toolbar.showInFileManager();
        QTRY_COMPARE(fileManager_->shown(), QStringList{QUrl::fromLocalFile(folder).toString()});

        // No snapshot yet: the selected row's title, then "Session" without a selection.
        model.setActiveSessionSnapshot(std::nullopt);
        QCOMPARE(toolbar.folderPath(), QString());
        QVERIFY(!toolbar.windowTitle().isEmpty());
        QCOMPARE(toolbar.windowTitle(), QString::fromStdString(model.rows()->rows().front().title));
    }

    // The toolbar and the inspector pane in the real window: the items by their ids, stop disabled
    // while idle, the window titled by the session, and the pane's close button clearing the flag.
    void theWindowShowsTheToolbarAndTheInspectorPane() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(app.show(0));
        model.setShowAuthSheet(false);
        for (const char* id : {"tw.activity", "tw.model", "tw.mode", "tw.textSize", "tw.stop", "tw.quickAsk",
                               "tw.inspector", "sessionTitleButton"}) {
            QVERIFY2(window->findChild<QQuickItem*>(id) != nullptr, id);
        }
        auto* stop = window->findChild<QQuickItem*>("tw.stop");
        QVERIFY(!stop->isEnabled());
        auto* activity = window->findChild<QQuickItem*>("tw.activity");
        // With room to spare, the idle activity keeps its width, so nothing moves when a turn starts.
        window->resize(1600, 900);
        QTRY_COMPARE(activity->width(), 148.0);
        QCOMPARE(activity->opacity(), 0.0);
        QTRY_COMPARE(window->title(), QString::fromStdString(model.rows()->rows().front().title));
        // A quick-ask button sits in its slot.
        QCOMPARE(window->findChild<QQuickItem*>("tw.quickAsk")->childItems().size(), 1);

        auto* pane = window->findChild<QQuickItem*>("inspectorPane");
        QVERIFY(pane->isVisible());
        QVERIFY(window->findChild<QQuickItem*>("inspectorContent") != nullptr);
        QVERIFY(QMetaObject::invokeMethod(window->findChild<QQuickItem*>("inspectorCloseButton"), "clicked"));
        QVERIFY(!model.showContextInspector());
        QTRY_VERIFY(!pane->isVisible());
        auto* toggle = window->findChild<QQuickItem*>("tw.inspector");
        QVERIFY(!toggle->property("checked").toBool());

        publish(model, [](SessionSnapshot& s) { s.isRunning = true; });
        QTRY_VERIFY(stop->isEnabled());
        QCOMPARE(activity->opacity(), 1.0);
    }

    // At 800 by 600 in plan mode every control of the toolbar lies inside it, whole, and the title
    // takes the width the controls leave: it is cut only when nothing is free.
    void everyControlFitsAnEightHundredPointWindowInPlanMode() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        window->resize(800, 600);
        QVERIFY(app.show(0));
        model.setShowAuthSheet(false);
        model.renameSession(app.id(0),
                            QStringLiteral("Markdown and code formatting across the whole window"));
        auto* bar = window->findChild<QQuickItem*>("sessionToolbar");
        auto* toolbar = bar->property("toolbar").value<SessionToolbarModel*>();
        toolbar->chooseMode(QStringLiteral("plan"));
        QVERIFY(app.pumpUntil([&] { return toolbar->modeTitle() == QStringLiteral("Plan"); }));
        auto* title = window->findChild<QQuickItem*>("sessionTitleButton");
        QVERIFY(app.pumpUntil([&] { return title->implicitWidth() > 250; }));
        QTRY_COMPARE(window->width(), 800);
        QTest::qWait(50);

        QStringList outside;
        QRectF controls;
        for (const char* id :
             {"tw.model", "tw.mode", "tw.textSize", "tw.stop", "tw.quickAsk", "tw.inspector"}) {
            auto* control = window->findChild<QQuickItem*>(id);
            const QRectF place =
                control->mapRectToItem(bar, QRectF(0, 0, control->width(), control->height()));
            if (place.left() < 0 || place.right() > bar->width() + 0.5 || control->width() < 1 ||
                control->width() + 0.5 < control->implicitWidth()) {
                outside << QStringLiteral("%1 at %2..%3 of %4 (wants %5)")
                               .arg(id)
                               .arg(place.left())
                               .arg(place.right())
                               .arg(bar->width())
                               .arg(control->implicitWidth());
            }
            controls = controls.isNull() ? place : controls.united(place);
        }
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join("; ")));
        // The title is cut, and the room between it and the menus is only the spacing.
        const QRectF titlePlace = title->mapRectToItem(bar, QRectF(0, 0, title->width(), title->height()));
        QVERIFY(title->width() < title->implicitWidth());
        QVERIFY2(controls.left() - titlePlace.right() <= 12,
                 qPrintable(QStringLiteral("title ends at %1, controls start at %2")
                                .arg(titlePlace.right())
                                .arg(controls.left())));
    }

    // At the window's least width, with a turn running, the text size menu gives way first, then the
    // mode menu; the title at its least, the model, stop, Quick Ask and the inspector toggle stay
    // whole inside the toolbar.
    void aNarrowColumnFoldsTheSecondaryControlsFirst() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        window->resize(window->minimumWidth(), 600);
        QVERIFY(app.show(0));
        model.setShowAuthSheet(false);
        model.renameSession(app.id(0),
                            QStringLiteral("Markdown and code formatting across the whole window"));
        publish(model, [](SessionSnapshot& s) { s.isRunning = true; });
        auto* bar = window->findChild<QQuickItem*>("sessionToolbar");
        auto* stop = window->findChild<QQuickItem*>("tw.stop");
        QTRY_VERIFY(stop->isEnabled());
        QTRY_COMPARE(window->width(), window->minimumWidth());
        QTest::qWait(50);
        auto* size = window->findChild<QQuickItem*>("tw.textSize");
        auto* mode = window->findChild<QQuickItem*>("tw.mode");
        QVERIFY2(!size->isVisible(), qPrintable(QString::number(bar->width())));
        QVERIFY(mode->isVisible() || !size->isVisible());
        for (const char* id : {"tw.model", "tw.stop", "tw.quickAsk", "tw.inspector"}) {
            auto* control = window->findChild<QQuickItem*>(id);
            const QRectF place =
                control->mapRectToItem(bar, QRectF(0, 0, control->width(), control->height()));
            QVERIFY2(control->isVisible() && place.left() >= 0 && place.right() <= bar->width() + 0.5 &&
                         control->width() + 0.5 >= control->implicitWidth(),
                     qPrintable(QStringLiteral("%1 at %2..%3 of %4")
                                    .arg(id)
                                    .arg(place.left())
                                    .arg(place.right())
                                    .arg(bar->width())));
        }
    }

    // Clicking the row that is already current leaves it checked, in each menu of checked rows.
    void choosingTheCurrentValueKeepsItChecked() {
        ScriptedSessions app(1, serviceSetup());
        AppModel& model = *app.app.model;
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(app.show(0));
        model.setShowAuthSheet(false);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (const char* id : {"tw.mode", "tw.textSize", "tw.model"}) {
            auto* button = window->findChild<QQuickItem*>(id);
            QVERIFY2(button, id);
            auto* menu = button->property("menu").value<QObject*>();
            QVERIFY2(menu, id);
            // The checked rows of the open menu, whatever holds them.
            const auto checkedRows = [&] {
                QList<QQuickItem*> rows;
                QList<QQuickItem*> left{menu->property("contentItem").value<QQuickItem*>()};
                while (!left.isEmpty()) {
                    QQuickItem* item = left.takeFirst();
                    if (item->isVisible() && item->property("checkable").toBool() &&
                        item->property("checked").toBool())
                        rows << item;
                    left << item->childItems();
                }
                return rows;
            };
            const auto texts = [](const QList<QQuickItem*>& rows) {
                QStringList out;
                for (QQuickItem* row : rows)
                    out << row->property("text").toString();
                return out;
            };
            QMetaObject::invokeMethod(menu, "open");
            QTRY_VERIFY2(menu->property("opened").toBool(), id);
            const QStringList before = texts(checkedRows());
            QVERIFY2(!before.isEmpty(), id);
            QQuickItem* current = checkedRows().first();
            // What a click on a checkable item does: it toggles, says so, then triggers.
            QVERIFY2(QMetaObject::invokeMethod(current, "toggle"), id);
            QVERIFY2(QMetaObject::invokeMethod(current, "toggled"), id);
            QVERIFY2(QMetaObject::invokeMethod(current, "triggered"), id);
            app.pumpUntil([] { return true; });
            // Once closed and open again, the same rows are checked.
            QMetaObject::invokeMethod(menu, "close");
            QTRY_VERIFY2(!menu->property("visible").toBool(), id);
            QMetaObject::invokeMethod(menu, "open");
            QTRY_VERIFY2(menu->property("opened").toBool(), id);
            QCOMPARE(texts(checkedRows()), before);
            QMetaObject::invokeMethod(menu, "close");
        }
    }

    // In either scheme a menu row that stands for a choice shows a mark only when chosen: the chosen
    // row's indicator has ink that stands out from its row, an unchosen row's indicator draws nothing
    // (no empty box, which the dark scheme loses).
    void checkableRowsMarkOnlyTheChoiceInEitherScheme() {
        ScriptedSessions app(1, serviceSetup());
        AppModel& model = *app.app.model;
        model.availableModels()->apply({{.id = "zori-4.6", .title = "Zori 4.6", .isDefault = true},
                                        {.id = "zori-code-fast-1", .title = "Zori Code Fast"}});
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(app.show(0));
        model.setShowAuthSheet(false);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The lightest and darkest grey within the indicator's box, as drawn.
        const auto inkRange = [&](const QImage& shot, QQuickItem* indicator) {
            const QRect box = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()))
                                  .toAlignedRect()
                                  .intersected(shot.rect());
            int lightest = 0;
            int darkest = 255;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    const int grey = qGray(shot.pixel(x, y));
                    lightest = std::max(lightest, grey);
                    darkest = std::min(darkest, grey);
                }
            }
            return lightest - darkest;
        };
        for (const auto scheme : {Enums::Appearance::Light, Enums::Appearance::Dark}) {
            model.setAppearance(scheme);
            for (const char* id : {"tw.mode", "tw.textSize", "tw.model"}) {
                const QString where = QStringLiteral("%1 in scheme %2").arg(id).arg(int(scheme));
                auto* menu = window->findChild<QQuickItem*>(id)->property("menu").value<QObject*>();
                QMetaObject::invokeMethod(menu, "open");
                QTRY_VERIFY2(menu->property("opened").toBool(), qPrintable(where));
                QList<QQuickItem*> rows;
                QList<QQuickItem*> left{menu->property("contentItem").value<QQuickItem*>()};
                while (!left.isEmpty()) {
                    QQuickItem* item = left.takeFirst();
                    if (item->isVisible() && item->property("checkable").toBool())
                        rows << item;
                    left << item->childItems();
                }
                QVERIFY2(rows.size() >= 2, qPrintable(where));
                const QImage shot = window->grabWindow();
                int chosen = 0;
                for (QQuickItem* row : rows) {
                    auto* indicator = row->property("indicator").value<QQuickItem*>();
                    const int range = inkRange(shot, indicator);
                    const QString what =
                        where + ": " + row->property("text").toString() + " " + QString::number(range);
                    if (row->property("checked").toBool()) {
                        ++chosen;
                        QVERIFY2(range > 120, qPrintable(what));
                    } else {
                        QVERIFY2(range < 8, qPrintable(what));
                    }
                }
                QVERIFY2(chosen >= 1, qPrintable(where));
                QMetaObject::invokeMethod(menu, "close");
                QTRY_VERIFY2(!menu->property("visible").toBool(), qPrintable(where));
            }
        }
    }

    // A picker is a menu for the keys too: opened by Space, Return or a click, the current value
    // highlighted, Up and Down move the highlight, Return or Enter chooses it, Escape closes choosing
    // nothing. Under xcb the keys and the click are real ones through the X server.
    void aPickerChoosesByKeys_data() {
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("size");
        const int medium = int(Enums::DetailTextSize::Medium);
        QTest::newRow("Space, Down, Return") << "space" << QStringList{"Down", "Return"} << medium + 1;
        QTest::newRow("Return, Up, Return") << "Return" << QStringList{"Up", "Return"} << medium - 1;
        QTest::newRow("Return, Escape") << "Return" << QStringList{"Escape"} << medium;
        QTest::newRow("click, Down, Down, Enter")
            << "click" << QStringList{"Down", "Down", "KP_Enter"} << medium + 2;
        QTest::newRow("click, Up, Escape") << "click" << QStringList{"Up", "Escape"} << medium;
    }
    void aPickerChoosesByKeys() {
        QFETCH(QString, opening);
        QFETCH(QStringList, keys);
        QFETCH(int, size);
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        model.setDetailTextSize(Enums::DetailTextSize::Medium);
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(app.show(0));
        model.setShowAuthSheet(false);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(testkit::giveKeyboard(window));
        auto* picker = window->findChild<QQuickItem*>("tw.textSize");
        QVERIFY(picker);
        auto* menu = picker->property("menu").value<QObject*>();
        const auto press = [&](const QString& key) { testkit::pressKey(window, key); };

        QTRY_VERIFY(picker->width() > 0 && picker->isVisible());
        // The shown session's composer has taken the keyboard, as it does once the session shows, and
        // has done insisting on it.
        QTRY_VERIFY(window->activeFocusItem() &&
                    window->activeFocusItem()->objectName() == QStringLiteral("kestrune.composer.message"));
        for (int i = 0; i < 8; ++i) {
            QTest::qWait(100);
            app.pumpUntil([] { return true; });
        }
        if (opening == QLatin1String("click")) {
            testkit::clickOn(window, picker);
        } else {
            picker->forceActiveFocus(Qt::TabFocusReason);
            QTRY_COMPARE(window->activeFocusItem(), picker);
            press(opening);
        }
        QTRY_VERIFY(menu->property("opened").toBool());
        // The current value is highlighted and has the keyboard.
        QQuickItem* highlighted = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, highlighted),
                                  Q_ARG(int, menu->property("currentIndex").toInt()));
        QVERIFY(highlighted);
        QCOMPARE(highlighted->property("text").toString(), QStringLiteral("Medium"));
        QTRY_COMPARE(window->activeFocusItem(), highlighted);
        for (const QString& key : keys) {
            press(key);
        }
        QTRY_VERIFY(!menu->property("visible").toBool());
        // The chosen item's choice runs a turn of the event loop after the menu closed (Qt.callLater):
        // on a busy machine the Return can land in the very turn the closed menu is first seen.
        QCoreApplication::sendPostedEvents();
        app.pumpUntil([] { return true; });
        QTRY_COMPARE(int(model.detailTextSize()), size);
    }

    // One's own server lists thousands of models: the window makes no row for them while the menu is
    // closed and, open, only those in view. By keys the menu opens with
    // the current model first and highlighted and its field taking the keyboard; typed words narrow
    // it, Return chooses the highlighted row, Escape closes choosing nothing. Under xcb the keys are
    // real ones through the X server.
    void aLongModelListMakesRowsOnlyForWhatShows() {
        std::vector<std::string> ids;
        for (int i = 0; i < 3000; ++i) {
            ids.push_back("org/model-" + std::to_string(i) + ":Q4_K_M");
        }
        ListingModelServer listing(ids);
        AppHarness::Setup setup;
        setup.baseURL = listing.baseUrl();
        ScriptedSessions app(1, std::move(setup));
        AppModel& model = *app.app.model;
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        window->resize(1280, 840);
        QVERIFY(app.show(0));
        model.setShowAuthSheet(false);
        QVERIFY(app.pumpUntil([&] { return model.modelServerListing().ids.size() == ids.size(); }));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(testkit::giveKeyboard(window));
        const auto press = [&](const QString& key) { testkit::pressKey(window, key); };
        const auto type = [&](const QString& text) { testkit::typeText(window, text); };
        // Whatever the window holds that shows a model of the list: its rows, wherever they are made.
        const auto modelRows = [&] {
            qsizetype count = 0;
            for (QObject* object : window->findChildren<QObject*>()) {
                count += object->property("text").toString().startsWith(QStringLiteral("org/model-"));
            }
            return count;
        };
        auto* picker = window->findChild<QQuickItem*>("tw.model");
        auto* toolbar = window->findChild<QQuickItem*>("sessionToolbar")
                            ->property("toolbar")
                            .value<SessionToolbarModel*>();
        // Chosen as the person does: a snapshot published by hand gives way to the session's next one.
        toolbar->chooseModel(QString::fromStdString(ids[1234]));
        QVERIFY(app.pumpUntil(
            [&] { return toolbar->modelTitle().startsWith(QString::fromStdString(ids[1234] + " (")); }));
        QVERIFY2(modelRows() <= 8, qPrintable(QString::number(modelRows())));

        // Opened by Return: the current model leads and is highlighted, the field has the keyboard.
        auto* menu = picker->property("menu").value<QObject*>();
        auto* list = window->findChild<QQuickItem*>("modelMenuList");
        auto* field = window->findChild<QQuickItem*>("modelFilterField");
        QVERIFY(list && field);
        const auto openByKeys = [&] {
            for (int i = 0; i < 8; ++i) {
                QTest::qWait(100);
                app.pumpUntil([] { return true; });
            }
            picker->forceActiveFocus(Qt::TabFocusReason);
            QTRY_COMPARE(window->activeFocusItem(), picker);
            press("Return");
            QTRY_VERIFY(menu->property("opened").toBool());
            QTRY_VERIFY(field->hasActiveFocus());
        };
        openByKeys();
        QCOMPARE(menu->property("cursor").toInt(), 0);
        QTRY_VERIFY(!drawnModelRows(list).isEmpty());
        QCOMPARE(toolbar->modelMenu()->idAt(0), QString::fromStdString(ids[1234]));
        // More models than show: the list says so at rest, its scroll bar in view.
        auto* bar = window->findChild<QQuickItem*>("modelMenuScrollBar");
        QVERIFY(bar);
        QTRY_VERIFY(!bar->property("active").toBool());
        QTRY_VERIFY(bar->isVisible() && bar->property("contentItem").value<QQuickItem*>()->opacity() > 0.5);
        // Rows for what the list shows, not for the list.
        const qsizetype inView = qsizetype(list->height() / drawnModelRows(list).first()->height()) + 1;
        QVERIFY2(modelRows() <= 8 + 3 * inView,
                 qPrintable(QStringLiteral("%1 rows, %2 in view").arg(modelRows()).arg(inView)));

        // Typed words narrow the list.
        type(QStringLiteral("MODEL-210"));
        QTRY_COMPARE(list->property("count").toInt(), 11); // 210 and 2100 to 2109

        // Narrowed to one, Return chooses that model and leaves the effort as it was.
        const QString effort = toolbar->modelTitle().mid(qsizetype(ids[1234].size()));
        type(QStringLiteral("9"));
        QTRY_COMPARE(list->property("count").toInt(), 1);
        press("Return");
        QVERIFY(app.pumpUntil(
            [&] { return toolbar->modelTitle() == QString::fromStdString(ids[2109]) + effort; }));
    }

    // A long model id in use leaves every control of the toolbar whole in it, side by side, at the
    // first-run size with the inspector open and at 800 by 600; the id is cut in
    // its middle and the face's help holds it whole. With KESTRUNE_TOOLBAR_SHOTS naming a folder the
    // window is saved there, light and dark.
    void aLongModelIdLeavesEveryControlInTheToolbar_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("first-run size, inspector open") << QSize(1280, 840);
        QTest::newRow("800 by 600") << QSize(800, 600);
    }
    void aLongModelIdLeavesEveryControlInTheToolbar() {
        QFETCH(QSize, size);
        const std::string longId = "hf.co/bartowski/Qwen2.5-Coder-7B-Instruct-GGUF:Q4_K_M";
        ListingModelServer listing({longId, "llama3.2:1b"});
        AppHarness::Setup setup;
        setup.baseURL = listing.baseUrl();
        ScriptedSessions app(1, std::move(setup));
        AppModel& model = *app.app.model;
        model.setAppearance(Enums::Appearance::Light);
        model.setShowContextInspector(true);
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        window->resize(size);
        QVERIFY(app.show(0));
        model.setShowAuthSheet(false);
        QVERIFY(app.pumpUntil([&] { return model.modelServerListing().ids.size() == 2; }));
        publish(model, [&](SessionSnapshot& s) {
            s.model = longId;
            s.reasoningEffort = ReasoningEffort::medium;
        });
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(window->size(), size);
        auto* bar = window->findChild<QQuickItem*>("sessionToolbar");
        auto* picker = window->findChild<QQuickItem*>("tw.model");
        QTRY_COMPARE(picker->property("text").toString(), QString::fromStdString(longId + " (medium)"));
        QTest::qWait(50);

        QStringList faults;
        QList<QRectF> places;
        for (const char* id : {"sessionTitleButton", "tw.model", "tw.mode", "tw.textSize", "tw.stop",
                               "tw.quickAsk", "tw.inspector"}) {
            auto* control = window->findChild<QQuickItem*>(id);
            const QRectF place =
                control->mapRectToItem(bar, QRectF(0, 0, control->width(), control->height()));
            const bool whole = control == picker || control->objectName() == "sessionTitleButton" ||
                               control->width() + 0.5 >= control->implicitWidth();
            if (!control->isVisible() || control->width() < 1 || !whole || place.left() < 0 ||
                place.right() > bar->width() + 0.5) {
                faults << QStringLiteral("%1 at %2..%3 of %4 (wants %5)")
                              .arg(id)
                              .arg(place.left())
                              .arg(place.right())
                              .arg(bar->width())
                              .arg(control->implicitWidth());
            }
            if (!places.isEmpty() && place.left() + 0.5 < places.last().right()) {
                faults << QStringLiteral("%1 starts at %2, over the control before it")
                              .arg(id)
                              .arg(place.left());
            }
            places << place;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        QVERIFY(picker->property("elided").toBool());
        QVERIFY(picker->property("help").toString().contains(QString::fromStdString(longId)));
        QVERIFY(picker->property("accessibleName").toString().contains(QString::fromStdString(longId)));

        if (const QString folder = qEnvironmentVariable("KESTRUNE_TOOLBAR_SHOTS"); !folder.isEmpty()) {
            const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                    .replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
            for (const auto appearance : {Enums::Appearance::Light, Enums::Appearance::Dark}) {
                model.setAppearance(appearance);
                QTest::qWait(400);
                window->grabWindow().save(folder + "/toolbar-long-id-" + tag +
                                          (appearance == Enums::Appearance::Dark ? "-dark" : "-light") +
                                          ".png");
            }
        }
    }

    // The composer's chips go when the session screen goes and when demo mode begins or ends.
    void theChipsGoWithTheScreenAndWithDemoMode() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        model.setShowAuthSheet(false);
        testkit::TempDir dir;
        const QList<QUrl> files{
            QUrl::fromLocalFile(QString::fromStdString(dir.write("notes.txt", "n").string()))};
        const auto chips = [&] {
            return window->findChild<QQuickItem*>("shownComposer")
                ->property("attachments")
                .value<QAbstractItemModel*>();
        };
        const auto attach = [&] {
            QMetaObject::invokeMethod(chips(), "attachFiles", Q_ARG(QList<QUrl>, files));
            return app.pumpUntil([&] { return chips()->rowCount() == 1; });
        };

        QVERIFY(app.show(0));
        QVERIFY(attach());
        model.selectSession(QString());
        QVERIFY(app.pumpUntil([&] { return chips()->rowCount() == 0; }));

        QVERIFY(app.show(0));
        QVERIFY(attach());
        model.enterDemoMode();
        QVERIFY(app.pumpUntil([&] { return model.isDemoMode() && chips()->rowCount() == 0; }));
        QVERIFY(attach());
        model.exitDemoMode();
        QVERIFY(app.pumpUntil([&] { return !model.isDemoMode() && chips()->rowCount() == 0; }));
    }

    // "Rename…" puts the title field in the title's place with the keyboard; Escape leaves it as it
    // was, Return renames the session.
    void theTitleFieldRenamesOnReturnAndCancelsOnEscape() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(app.show(0));
        model.setShowAuthSheet(false);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* titleButton = window->findChild<QQuickItem*>("sessionTitleButton");
        auto* field = window->findChild<QQuickItem*>("sessionTitleField");
        QVERIFY(!field->isVisible());

        QVERIFY(QMetaObject::invokeMethod(titleButton, "renameRequested"));
        QTRY_VERIFY(field->isVisible());
        QVERIFY(app.pumpUntil([&] { return field->hasActiveFocus(); }));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!field->isVisible());
        QVERIFY(titleButton->isVisible());

        QVERIFY(QMetaObject::invokeMethod(titleButton, "renameRequested"));
        QVERIFY(app.pumpUntil([&] { return field->hasActiveFocus(); }));
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        for (const char c : std::string_view("Renamed from the toolbar")) {
            QTest::keyClick(window, c);
        }
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!field->isVisible());
        QVERIFY(app.pumpUntil(
            [&] { return model.sessionChrome().title == QStringLiteral("Renamed from the toolbar"); }));
    }

  private:
    std::optional<testkit::PrivateSessionBus> bus_;
    std::optional<testkit::FileManagerOnTheBus> fileManager_;
};

KESTRUNE_APP_TEST_MAIN(tst_sessiontoolbar, SessionToolbarTest)
#include "tst_sessiontoolbar.moc"

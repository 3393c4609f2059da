// The extensions sheet through its view model over a real app model on a temporary agent home: the
// tabs, the hooks listing, what a load shows (MCP line or cards, skills, plugins, hooks, the footer),
// loads that overlap (only the newest writes, "Loading…" until it lands), then the sheet by keys.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "Support/Files.hpp"
#include "UI/Sheets/ExtensionsListing.hpp"
#include "UI/Sheets/ExtensionsSheetModel.hpp"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <fstream>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text = "#!/bin/sh\n") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

QStringList itemTexts(const ExtensionItemListModel& list) {
    QStringList texts;
    for (const ExtensionItem& item : list.items()) {
        texts << QString::fromStdString(item.name + "|" + item.detail + (item.enabled ? "|on" : "|off"));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The sheet's model shown on its first tab, its load landed.
std::unique_ptr<ExtensionsSheetModel> shownSheet(AppHarness& app, int tab = ExtensionsSheetModel::Mcp) {
    auto sheet = std::make_unique<ExtensionsSheetModel>();
    sheet->setApp(app.model.get());
    sheet->show(tab);
    app.pump();
    return sheet;
}

// Every shown item under `item` of the C++ type `type`, in tree order.
QList<QQuickItem*> shownItemsOfType(QQuickItem* item, const char* type) {
    QList<QQuickItem*> found;
    for (QQuickItem* child : item->childItems()) {
        if (child->isVisible() && child->inherits(type)) {
            found.append(child);
        }
        found.append(shownItemsOfType(child, type));
    }
    return found;
}

// The real sheet over the app's model, sized to its view; `sheet` stays null where it could not be made.
struct ExtensionsSheetView {
    QQuickView view;
    QQmlComponent component{view.engine()};
    QQuickItem* sheet = nullptr;
    ExtensionsSheetModel* model = nullptr;

    ExtensionsSheetView(AppHarness& app, QSize size) {
        addViewModules(*view.engine());
        component.setData("import QtQuick\nimport Kestrune.Sheets\nExtensionsSheet { }",
                          QUrl(QStringLiteral("qrc:/test/Extensions.qml")));
        QObject* root =
            component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(app.model.get())}});
        if (!root)
            return;
        view.setContent(QUrl(), &component, root);
        sheet = qobject_cast<QQuickItem*>(root);
        model = root->property("model").value<ExtensionsSheetModel*>();
        view.resize(size);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
    }

    // Shown in its window and switched to `tab`, each load landed; false where the window never showed.
    bool shownOnTab(AppHarness& app, int tab) {
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return false;
        app.pump();
        model->setTab(tab);
        app.pump();
        return true;
    }
};

} // namespace

class ExtensionsSheetTest : public QObject {
    Q_OBJECT

  private slots:
    void theTabs() {
        const struct {
            const char* text;
            std::optional<ExtensionsSheetModel::Tab> tab;
        } cases[]{
            {"MCP", ExtensionsSheetModel::Mcp},
            {"Skills", ExtensionsSheetModel::Skills},
            {"Plugins", ExtensionsSheetModel::Plugins},
            {"Hooks", ExtensionsSheetModel::Hooks},
            {"mcp", std::nullopt},
            {"skills", std::nullopt},
            {"Hooks ", std::nullopt},
            {"", std::nullopt},
        };
        for (const auto& test : cases) {
            QVERIFY2(ExtensionsSheetModel::tabFromRawValue(QString::fromUtf8(test.text)) == test.tab,
                     test.text);
            if (test.tab) {
                QCOMPARE(ExtensionsSheetModel::tabTitle(*test.tab), QString::fromUtf8(test.text));
            }
        }
        QCOMPARE(QStringList({ExtensionsSheetModel::tabSymbol(0), ExtensionsSheetModel::tabSymbol(1),
                              ExtensionsSheetModel::tabSymbol(2), ExtensionsSheetModel::tabSymbol(3)}),
                 QStringList({"server.rack", "sparkles", "puzzlepiece.extension", "link"}));
    }

    // The agent home's hooks folder: hidden names skipped, a subfolder listed (its entries not), the
    // event always "Hook script"; a missing folder lists nothing.
    void theHooksListing() {
        TempDir dir;
        const fs::path hooks = dir.path() / "hooks";
        write(hooks / "pre-commit.sh");
        write(hooks / "notify");
        write(hooks / ".secret.sh");
        write(hooks / "checks" / "inner.sh");
        fs::create_directories(hooks / ".cache");
        std::vector<HookInfo> found = discoverHooks(hooks);
        std::ranges::sort(found, {}, &HookInfo::name);
        const std::vector<HookInfo> expected{
            {"checks", (hooks / "checks").string(), "Hook script"},
            {"notify", (hooks / "notify").string(), "Hook script"},
            {"pre-commit.sh", (hooks / "pre-commit.sh").string(), "Hook script"},
        };
        QVERIFY(found == expected);
        QVERIFY(discoverHooks(dir.path() / "missing").empty());
        write(dir.path() / "a-file");
        QVERIFY(discoverHooks(dir.path() / "a-file").empty());
    }

    // An empty home: the one MCP line, no skills, no plugins, no hooks, "0 plugins · skills loaded".
    void anEmptyHome() {
        AppHarness app;
        auto sheet = std::make_unique<ExtensionsSheetModel>();
        sheet->setApp(app.model.get());
        QVERIFY(sheet->isLoading());
        sheet->show(ExtensionsSheetModel::Mcp);
        QVERIFY(sheet->isLoading());
        QCOMPARE(sheet->status(), QString());
        app.pump();
        QVERIFY(!sheet->isLoading());
        QCOMPARE(sheet->mcpLines(), QStringList{QString::fromUtf8(noMcpToolsLine)});
        QCOMPARE(sheet->skillsText(), QString());
        QCOMPARE(sheet->plugins()->rowCount(), 0);
        QCOMPARE(sheet->hooks()->rowCount(), 0);
        QCOMPARE(sheet->status(), QStringLiteral("0 plugins · skills loaded"));
    }

    // A home with an MCP server, two skills, two plugins (and entries that are not plugins) and hooks,
    // besides a workspace's own hooks folder, which is never read.
    void aFilledHome() {
        AppHarness::Setup setup;
        setup.services = [](CoreServices& core) {
            std::ofstream(core.paths().configFile()) << "[mcp_servers.github]\ncommand = \"gh-mcp\"\n";
            core.config().reload();
            core.mcpHub().start(core.config().config());
            const fs::path home = core.paths().home();
            write(home / "skills/deploy/SKILL.md", "Deploy\n\nShip the build\nto staging\nand more\n");
            write(home / "installed-plugins/alpha/skills/lint/SKILL.md", "Lint\n");
            write(home / "installed-plugins/beta");
            write(home / "installed-plugins/registry.json", "{}");
            write(home / "installed-plugins/notes.txt");
            write(home / "installed-plugins/.hidden");
            write(home / "hooks/on-start.sh");
            write(home / "hooks/.off.sh");
        };
        AppHarness app(setup);
        const fs::path home = app.core->paths().home();
        write(app.home.root() / "ws/.zori/hooks/only-in-workspace.sh");
        auto sheet = shownSheet(app);

        QCOMPARE(sheet->mcpLines().size(), 1);
        QVERIFY2(sheet->mcpLines()[0].startsWith("tool_name: github__status\ndescription: MCP server github"),
                 qPrintable(sheet->mcpLines()[0]));
        QVERIFY(sheet->skillsText().contains(
            QString::fromStdString("- deploy: Deploy Ship the build to staging…\n  Path: " +
                                   (home / "skills/deploy/SKILL.md").string())));
        QVERIFY(sheet->skillsText().contains("- lint: Lint…"));
        QCOMPARE(itemTexts(*sheet->plugins()),
                 QStringList(
                     {QString::fromStdString("alpha|" + (home / "installed-plugins/alpha").string() + "|on"),
                      QString::fromStdString("beta|" + (home / "installed-plugins/beta").string() + "|on")}));
        QCOMPARE(itemTexts(*sheet->hooks()), QStringList({"on-start.sh|Hook script|on"}));
        QCOMPARE(sheet->status(), QStringLiteral("2 plugins · skills loaded"));
    }

    // Every tab switch loads all four lists again: "Loading…" and no footer until it lands; choosing
    // the tab already shown loads nothing.
    void aTabSwitchLoadsAgain() {
        AppHarness app;
        auto sheet = shownSheet(app);
        QSignalSpy loaded(sheet.get(), &ExtensionsSheetModel::loaded);
        write(app.core->paths().installedPluginsDirectory() / "fresh");
        sheet->setTab(ExtensionsSheetModel::Mcp);
        QVERIFY(!sheet->isLoading());
        sheet->setTab(ExtensionsSheetModel::Skills);
        QCOMPARE(sheet->tab(), int(ExtensionsSheetModel::Skills));
        QVERIFY(sheet->isLoading());
        QCOMPARE(sheet->status(), QString());
        app.pump();
        QCOMPARE(loaded.count(), 1);
        QVERIFY(!sheet->isLoading());
        QCOMPARE(sheet->status(), QStringLiteral("1 plugins · skills loaded"));
        sheet->reload();
        QVERIFY(sheet->isLoading());
        app.pump();
        QCOMPARE(loaded.count(), 2);
    }

    // Two loads under way at once, the older one's answer landing after the newer one began: the older
    // writes nothing and ends no "Loading…"; the newer shows what it read.
    void overlappingLoadsOnlyTheNewestWrites() {
        AppHarness app;
        const fs::path plugins = app.core->paths().installedPluginsDirectory();
        write(plugins / "one");
        auto sheet = std::make_unique<ExtensionsSheetModel>();
        sheet->setApp(app.model.get());
        QSignalSpy loaded(sheet.get(), &ExtensionsSheetModel::loaded);
        sheet->show(ExtensionsSheetModel::Mcp);
        app.manualWorkers->runPending(); // the first load has read its folders: one plugin
        QCOMPARE(app.manualMain->pendingCount(), 1u);

        write(plugins / "two");
        sheet->setTab(ExtensionsSheetModel::Plugins);
        app.manualMain->runPending(); // the first answer lands after the second load began
        QCOMPARE(loaded.count(), 0);
        QVERIFY(sheet->isLoading());
        QCOMPARE(sheet->plugins()->rowCount(), 0);
        QCOMPARE(sheet->status(), QString());

        app.pump();
        QCOMPARE(loaded.count(), 1);
        QVERIFY(!sheet->isLoading());
        QCOMPARE(sheet->plugins()->rowCount(), 2);
        QCOMPARE(sheet->status(), QStringLiteral("2 plugins · skills loaded"));
    }

    // A load superseded before it reached the workers reads nothing there; the loads run one at a
    // time, so the second waits for the first to end.
    void loadsRunOneAtATime() {
        AppHarness app;
        auto sheet = std::make_unique<ExtensionsSheetModel>();
        sheet->setApp(app.model.get());
        QSignalSpy loaded(sheet.get(), &ExtensionsSheetModel::loaded);
        sheet->show(ExtensionsSheetModel::Mcp);
        sheet->reload();
        sheet->reload();
        QCOMPARE(app.manualWorkers->pendingCount(), 1u); // the others wait their turn
        app.pump();
        QCOMPARE(loaded.count(), 1);
        QVERIFY(!sheet->isLoading());

        // The sheet gone with a load under way: its answer finds nothing to write.
        sheet->reload();
        sheet.reset();
        app.pump();
        QCOMPARE(app.manualMain->pendingCount(), 0u);
    }

    // Thousands of plugins or hooks make only the cards in view of their tab, at the list's start and
    // at its end.
    void manyItemsMakeOnlyTheCardsInView_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("card");
        QTest::newRow("plugins") << int(ExtensionsSheetModel::Plugins)
                                 << QStringLiteral("installed-plugins/p%1/README")
                                 << QByteArray("pluginCard");
        QTest::newRow("hooks") << int(ExtensionsSheetModel::Hooks) << QStringLiteral("hooks/h%1.sh")
                               << QByteArray("hookCard");
    }
    void manyItemsMakeOnlyTheCardsInView() {
        QFETCH(int, tab);
        QFETCH(QString, folder);
        QFETCH(QByteArray, card);
        AppHarness::Setup setup;
        setup.services = [&](CoreServices& core) {
            for (int i = 0; i < 2000; ++i) {
                write(core.paths().home() / folder.arg(i, 4, 10, QLatin1Char('0')).toStdString());
            }
        };
        AppHarness app(setup);
        ExtensionsSheetView shown(app, QSize(640, 620));
        QVERIFY2(shown.sheet, qPrintable(shown.component.errorString()));
        QQuickItem* sheet = shown.sheet;
        ExtensionsSheetModel* model = shown.model;
        QVERIFY(shown.shownOnTab(app, tab));
        const ExtensionItemListModel& items =
            tab == ExtensionsSheetModel::Plugins ? *model->plugins() : *model->hooks();
        QCOMPARE(items.rowCount(), 2000);
        // Whether a made card shows the item named `name`.
        const auto shows = [&](const std::string& name) {
            for (QQuickItem* made : namedItems(sheet, card.constData())) {
                if (made->property("name").toString() == QString::fromStdString(name)) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY(shows(items.items().front().name));
        QVERIFY2(namedItems(sheet, card.constData()).size() <= 80,
                 qPrintable(QString::number(namedItems(sheet, card.constData()).size())));
        QQuickItem* list = namedItems(sheet, card.constData()).first()->parentItem()->parentItem();
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtEnd"));
        QTRY_VERIFY(shows(items.items().back().name));
        QVERIFY2(namedItems(sheet, card.constData()).size() <= 80,
                 qPrintable(QString::number(namedItems(sheet, card.constData()).size())));
    }

    // A tab whose cards fit draws no scroll bar; one whose list does not fit draws the list's own, and
    // a listing taller than the sheet (skills, one text) the sheet's: never both, never one for nothing.
    void aScrollBarShowsOnlyWhereSomethingDoesNotFit_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("files");
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QStringList>("scrolling");
        QTest::newRow("the one MCP line")
            << int(ExtensionsSheetModel::Mcp) << QString() << 0 << QByteArray("mcpCard") << QStringList();
        QTest::newRow("two hooks") << int(ExtensionsSheetModel::Hooks) << QStringLiteral("hooks/h%1.sh") << 2
                                   << QByteArray("hookCard") << QStringList();
        QTest::newRow("2,000 hooks") << int(ExtensionsSheetModel::Hooks) << QStringLiteral("hooks/h%1.sh")
                                     << 2000 << QByteArray("hookCard") << QStringList{"hookCards"};
        QTest::newRow("two skills") << int(ExtensionsSheetModel::Skills)
                                    << QStringLiteral("skills/s%1/SKILL.md") << 2 << QByteArray("skillsCard")
                                    << QStringList();
        QTest::newRow("100 skills") << int(ExtensionsSheetModel::Skills)
                                    << QStringLiteral("skills/s%1/SKILL.md") << 100
                                    << QByteArray("skillsCard") << QStringList{"extensionsCards"};
    }
    void aScrollBarShowsOnlyWhereSomethingDoesNotFit() {
        QFETCH(int, tab);
        QFETCH(QString, file);
        QFETCH(int, files);
        QFETCH(QByteArray, card);
        QFETCH(QStringList, scrolling);
        AppHarness::Setup setup;
        setup.services = [&](CoreServices& core) {
            for (int i = 0; i < files; ++i) {
                write(core.paths().home() / file.arg(i, 4, 10, QLatin1Char('0')).toStdString(), "Skill\n");
            }
        };
        AppHarness app(setup);
        ExtensionsSheetView shown(app, QSize(640, 560));
        QVERIFY2(shown.sheet, qPrintable(shown.component.errorString()));
        QQuickView& view = shown.view;
        QQuickItem* sheet = shown.sheet;
        ExtensionsSheetModel* model = shown.model;
        QVERIFY(shown.shownOnTab(app, tab));
        QVERIFY(!model->isLoading());
        // What each shown scroll bar scrolls, once the tab's cards are laid out.
        const auto scrollBarsShown = [&] {
            QStringList owners;
            for (QQuickItem* bar : shownItemsOfType(sheet, "QQuickScrollBar")) {
                owners << bar->parentItem()->objectName();
            }
            return owners;
        };
        QTRY_VERIFY(findItem(sheet, card.constData()));
        // Two frames on, each laying out all that changed before it: the cards' layout has settled.
        for (int frame = 0; frame < 2; ++frame) {
            QSignalSpy drawn(&view, &QQuickWindow::frameSwapped);
            view.update();
            QVERIFY(drawn.wait(30000));
        }
        QCOMPARE(scrollBarsShown(), scrolling);
    }

    // By keys alone: Tab reaches Refresh, the four tabs and "Done"; Space on a tab shows it; Return
    // presses a focused Refresh and is "Done" anywhere else, on a tab too.
    void theSheetByKeysAlone() {
        AppHarness::Setup setup;
        setup.services = [](CoreServices& core) {
            write(core.paths().installedPluginsDirectory() / "alpha" / "README");
            write(core.paths().hooksDirectory() / "on-start.sh");
        };
        AppHarness app(setup);
        ExtensionsSheetView shown(app, QSize(640, 620));
        QVERIFY2(shown.sheet, qPrintable(shown.component.errorString()));
        QQuickView& view = shown.view;
        QQuickItem* sheet = shown.sheet;
        ExtensionsSheetModel* model = shown.model;
        view.show();
        view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QVERIFY(findItem(sheet, "loadingIndicator"));
        app.pump();
        QVERIFY(!findItem(sheet, "loadingIndicator"));
        QCOMPARE(findItems(sheet, "mcpCard").size(), 1);
        QCOMPARE(findItem(sheet, "statusText")->property("text").toString(),
                 QStringLiteral("1 plugins · skills loaded"));

        sheet->forceActiveFocus();
        QStringList reached;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(&view, Qt::Key_Tab);
            reached << view.activeFocusItem()->objectName();
        }
        for (const char* name :
             {"refreshButton", "tab:MCP", "tab:Skills", "tab:Plugins", "tab:Hooks", "doneButton"}) {
            QVERIFY2(reached.contains(QString::fromLatin1(name)), name);
        }
        const struct {
            const char* tab;
            const char* card;
        } tabs[]{{"tab:Skills", "noSkillsCard"},
                 {"tab:Plugins", "pluginCard"},
                 {"tab:Hooks", "hookCard"},
                 {"tab:MCP", "mcpCard"}};
        for (const auto& step : tabs) {
            for (int i = 0; i < 8 && view.activeFocusItem()->objectName() != step.tab; ++i) {
                QTest::keyClick(&view, Qt::Key_Tab);
            }
            QTest::keyClick(&view, Qt::Key_Space);
            QVERIFY2(model->isLoading(), step.tab);
            app.pump();
            QVERIFY2(findItem(sheet, step.card), step.card);
        }
        QVERIFY(reached.indexOf("refreshButton") >= 0);
        for (int i = 0; i < 8 && view.activeFocusItem()->objectName() != "refreshButton"; ++i) {
            QTest::keyClick(&view, Qt::Key_Tab);
        }
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(model->isLoading());
        app.pump();

        // A plugin that is off says so (the loader lists every plugin as on).
        model->setTab(ExtensionsSheetModel::Plugins);
        app.pump();
        QCOMPARE(findItem(sheet, "pluginState")->property("text").toString(), QStringLiteral("On"));
        model->plugins()->apply({{"alpha", "alpha", "/plugins/alpha", false}});
        QCOMPARE(findItem(sheet, "pluginState")->property("text").toString(), QStringLiteral("Off"));

        // Return on the focused "Refresh" presses it; on a tab, which Space shows, Return is "Done".
        QSignalSpy finished(sheet, SIGNAL(finished()));
        QCOMPARE(view.activeFocusItem()->objectName(), QStringLiteral("refreshButton"));
        QTest::keyClick(&view, Qt::Key_Return);
        QVERIFY(model->isLoading());
        QCOMPARE(finished.count(), 0);
        app.pump();
        QTest::keyClick(&view, Qt::Key_Tab);
        QCOMPARE(view.activeFocusItem()->objectName(), QStringLiteral("tab:MCP"));
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!model->isLoading());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_extensionssheet, ExtensionsSheetTest)
#include "tst_extensionssheet.moc"

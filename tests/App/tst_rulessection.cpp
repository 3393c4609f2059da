// The inspector's rules section over real files: which rules files it lists and in what order, the
// templates it writes for missing files, what the editor opens on (never a file it could not read),
// and how the list follows the shown session, its folder, the inspector and the editor's saves.
#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "AppTestRegistry.hpp"
#include "RulesFixture.hpp"
#include "Support/Text.hpp"
#include "UI/Inspector/AgentsFileEditing.hpp"
#include "UI/Sheets/AgentsFileEditorModel.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

const char* viewSource = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Inspector
ApplicationWindow {
    width: 340
    height: 640
    visible: true
    RulesSection {
        objectName: "section"
        x: 10
        width: 320
        active: false
    }
}
)";

QQuickItem* find(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = find(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The rules section in a window of its own, its model looking for files up to the fixture's root.
struct SectionWindow {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QString error;

    explicit SectionWindow(RulesFixture& rules) {
        addViewModules(engine);
        ViewServices::attach(engine, {rules.app.manualMain, rules.app.manualWorkers},
                             std::make_shared<VirtualClock>(), rules.paths());
        QQmlComponent component(&engine);
        component.setData(viewSource, QUrl(QStringLiteral("qrc:/tests/RulesHost.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        error = component.errorString();
        if (!window)
            return;
        QQuickItem* section = find(window->contentItem(), QStringLiteral("section"));
        RulesSectionModel::Environment environment;
        environment.stopRoot = rules.root();
        environment.main = rules.main;
        section->property("model").value<RulesSectionModel*>()->setEnvironment(environment);
    }
};

void click(QQuickWindow* window, QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

} // namespace

class RulesSectionTest : public QObject {
    Q_OBJECT

  private slots:
    // --- What is listed

    void filesAreListedGlobalFirstThenOutermostDown_data() {
        QTest::addColumn<QString>("workspace");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("global, two ancestors, a blank file passed over, only CLAUDE.md in the workspace")
            << QStringLiteral("p/q/r/w")
            << QStringList{"Global:zori/AGENTS.md", "p:p/AGENTS.md", "q:p/q/Agents.md",
                           "w:p/q/r/w/CLAUDE.md"};
        QTest::newRow("the global file met again on the walk is listed once")
            << QStringLiteral("zori/proj")
            << QStringList{"Global:zori/AGENTS.md", "proj:zori/proj/AGENTS.md"};
    }
    void filesAreListedGlobalFirstThenOutermostDown() {
        QFETCH(QString, workspace);
        QFETCH(QStringList, listed);
        RulesFixture rules;
        rules.writeGlobal("Global rule.\n");
        rules.write("p/AGENTS.md", "Outer rule.\n");
        rules.write("p/q/AGENTS.md", "  \n\t\n");
        rules.write("p/q/Agents.md", "Middle rule.\n");
        rules.write("p/q/r/AGENTS.md", "\n");
        rules.write("p/q/r/w/CLAUDE.md", "# Workspace\nWorkspace rule.\n");
        rules.write("zori/proj/AGENTS.md", "Project rule.\n");
        rules.show("s1", workspace.toStdString());
        QCOMPARE(rules.listed(), listed);
        const QVariantList rows = rules.section.files();
        QCOMPARE(rows.size(), listed.size());
        QCOMPARE(rows.front().toMap().value("isGlobal").toBool(), true);
        QCOMPARE(rows.back().toMap().value("isGlobal").toBool(), false);
        QCOMPARE(rows.back().toMap().value("preview").toString(), workspace.startsWith("p")
                                                                      ? QStringLiteral("Workspace rule.")
                                                                      : QStringLiteral("Project rule."));
    }

    void noSessionListsNothingAndDiscoversNothing() {
        RulesFixture rules;
        rules.writeGlobal("Global rule.\n");
        rules.show("s1", "w");
        QCOMPARE(rules.listed(), QStringList{"Global:zori/AGENTS.md"});
        rules.section.setSessionId(QString());
        QCOMPARE(rules.app.manualWorkers->pendingCount(), 0u);
        QCOMPARE(rules.listed(), QStringList{});
        QCOMPARE(rules.section.files(), QVariantList{});
    }

    // --- The templates

    void theTemplatesAreFixedTexts() {
        QCOMPARE(graphemeCount(globalAgentsTemplate), 206u);
        QVERIFY(!globalAgentsTemplate.ends_with("\n"));
        const std::string named = projectAgentsTemplate("api");
        const std::string tail =
            " — agent workflow\n\nProject-specific rules for Zori / Kestrune (same role as "
            "CLAUDE.md).\n\n## Build & test\n\n\n## Conventions\n\n\n## Do not\n\n- ";
        QCOMPARE(q(named), q("# api" + tail));
        // The em dash is three of the tail's bytes; it ends on "- " with no line break.
        QCOMPARE(tail.size(), 139u);
        // The file-system root has no name.
        QCOMPARE(q(projectAgentsTemplate("")), q("# Project" + named.substr(5)));
    }

    // "Global" with no global file writes its template, and the editor opens on it; once saved the
    // list shows the global row first.
    void globalWritesItsTemplateWhenMissing() {
        RulesFixture rules;
        rules.write("w/AGENTS.md", "Rule.\n");
        rules.show("s1", "w");
        QCOMPARE(rules.listed(), QStringList{"w:w/AGENTS.md"});
        rules.section.openGlobal();
        rules.app.pump();
        QCOMPARE(readBytes(rules.paths().agentsFile()), std::string(globalAgentsTemplate));
        QVERIFY(rules.section.editorOpen());
        QCOMPARE(rules.section.editorTitle(), QStringLiteral("Global AGENTS.md"));
        QCOMPARE(rules.section.editorBody(), q(std::string(globalAgentsTemplate)));
        QVERIFY(rules.section.editorIsGlobal());
        rules.section.editorSaved(rules.section.editorPath());
        rules.app.pump();
        QVERIFY(!rules.section.editorOpen());
        QCOMPARE(rules.listed(), (QStringList{"Global:zori/AGENTS.md", "w:w/AGENTS.md"}));
    }

    // An existing file is never replaced by a template: a blank global file opens blank, a folder with
    // only CLAUDE.md opens that file.
    void existingFilesOpenUnchanged_data() {
        QTest::addColumn<bool>("global");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("a blank global file") << true << QStringLiteral("zori/AGENTS.md")
                                             << QStringLiteral("  \n") << QStringLiteral("Global AGENTS.md");
        QTest::newRow("only CLAUDE.md")
            << false << QStringLiteral("w/CLAUDE.md") << QStringLiteral("Claude rule.\n")
            << QStringLiteral("Project AGENTS.md");
    }
    void existingFilesOpenUnchanged() {
        QFETCH(bool, global);
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(QString, title);
        RulesFixture rules;
        const std::filesystem::path path = rules.write(file.toStdString(), text.toStdString());
        rules.show("s1", "w");
        global ? rules.section.openGlobal() : rules.section.openProject();
        rules.app.pump();
        QCOMPARE(rules.section.editorTitle(), title);
        QCOMPARE(rules.section.editorPath(), q(path.string()));
        QCOMPARE(rules.section.editorBody(), text);
        QCOMPARE(q(readBytes(path)), text);
        QVERIFY(!std::filesystem::exists(rules.root() / "w/AGENTS.md"));
    }

    void projectWritesTheTemplateNamedForItsFolder() {
        RulesFixture rules;
        std::filesystem::create_directories(rules.root() / "api");
        rules.show("s1", "api");
        QCOMPARE(rules.listed(), QStringList{});
        rules.section.openProject();
        rules.app.pump();
        QCOMPARE(readBytes(rules.root() / "api/AGENTS.md"), projectAgentsTemplate("api"));
        QCOMPARE(rules.section.editorTitle(), QStringLiteral("Project AGENTS.md"));
        QCOMPARE(rules.section.editorBody(), q(projectAgentsTemplate("api")));
        QVERIFY(!rules.section.editorIsGlobal());
    }

    // A row's title is its folder's name and "/AGENTS.md", whatever the file is called; its text is
    // read again at opening, while the preview waits for a reload.
    void aRowOpensWhatIsOnDiskNow() {
        RulesFixture rules;
        rules.writeGlobal("Global rule.\n");
        const std::filesystem::path claude = rules.write("api/CLAUDE.md", "Old rule.\n");
        rules.show("s1", "api");
        rules.write("api/CLAUDE.md", "New rule.\n");
        rules.section.openFile(1);
        rules.app.pump();
        QCOMPARE(rules.section.editorTitle(), QStringLiteral("api/AGENTS.md"));
        QCOMPARE(rules.section.editorPath(), q(claude.string()));
        QCOMPARE(rules.section.editorBody(), QStringLiteral("New rule.\n"));
        QCOMPARE(rules.section.files().at(1).toMap().value("preview").toString(),
                 QStringLiteral("Old rule."));
        rules.section.openFile(0);
        rules.app.pump();
        QCOMPARE(rules.section.editorTitle(), QStringLiteral("Global AGENTS.md"));
        rules.section.reload();
        rules.app.pump();
        QCOMPARE(rules.section.files().at(1).toMap().value("preview").toString(),
                 QStringLiteral("New rule."));
    }

    // A file that exists but cannot be read opens no editor, whose save would replace it unseen: the
    // status line says why, and the file stays as it was.
    void anUnreadableFileOpensNoEditor_data() {
        QTest::addColumn<bool>("fromRow");
        QTest::newRow("Project over a folder named AGENTS.md") << false;
        QTest::newRow("a listed file that became a folder") << true;
    }
    void anUnreadableFileOpensNoEditor() {
        QFETCH(bool, fromRow);
        RulesFixture rules;
        const std::filesystem::path file = rules.root() / "w/AGENTS.md";
        if (fromRow) {
            rules.write("w/AGENTS.md", "Rule.\n");
        } else {
            std::filesystem::create_directories(file);
        }
        rules.show("s1", "w");
        QCOMPARE(rules.listed().size(), fromRow ? 1 : 0);
        if (fromRow) {
            std::filesystem::remove(file);
            std::filesystem::create_directories(file);
        }
        QSignalSpy opened(&rules.section, &RulesSectionModel::editorChanged);
        fromRow ? rules.section.openFile(0) : rules.section.openProject();
        rules.app.pump();
        QVERIFY(!rules.section.editorOpen());
        QCOMPARE(opened.count(), 0);
        QVERIFY(rules.app.model->statusMessage().startsWith(QStringLiteral("Cannot open ") +
                                                            q(file.string()) + QStringLiteral(" · ")));
        QVERIFY(std::filesystem::is_directory(file));
    }

    // Bytes that are not UTF-8 open with U+FFFD in their place; the file is not touched.
    void aLatin1ByteOpensAsAReplacementCharacter() {
        RulesFixture rules;
        const std::filesystem::path file = rules.write("w/AGENTS.md", "caf\xe9 rules\n");
        rules.show("s1", "w");
        // Discovery reads only UTF-8 text.
        QCOMPARE(rules.listed(), QStringList{});
        rules.section.openProject();
        rules.app.pump();
        QCOMPARE(rules.section.editorBody(), QStringLiteral("caf\uFFFD rules\n"));
        QCOMPARE(readBytes(file), std::string("caf\xe9 rules\n"));
    }

    // --- Following the shown session

    // The switch's discovery lists the new session's files; the old folder's late answer is dropped,
    // and so is an editor opened for the old session.
    void aLateAnswerForAnEarlierSelectionIsDropped() {
        RulesFixture rules;
        rules.write("a/AGENTS.md", "A rule.\n");
        rules.write("b/AGENTS.md", "B rule.\n");
        rules.show("s1", "a");
        rules.section.openFile(0);
        rules.section.setSessionId(QStringLiteral("s2"));
        rules.section.setWorkspacePath(q((rules.root() / "b").string()));
        QSignalSpy applied(&rules.section, &RulesSectionModel::filesApplied);
        rules.app.pump();
        QCOMPARE(rules.listed(), QStringList{"b:b/AGENTS.md"});
        QCOMPARE(applied.count(), 1);
        QVERIFY(!rules.section.editorOpen());
    }

    // The folder going away keeps the list; the inspector going away keeps it too, and showing it
    // again reads the files afresh.
    void theListOutlivesItsFolderAndTheInspector() {
        RulesFixture rules;
        rules.write("a/AGENTS.md", "A rule.\n");
        rules.show("s1", "a");
        rules.section.setWorkspacePath(QString());
        rules.app.pump();
        QCOMPARE(rules.listed(), QStringList{"a:a/AGENTS.md"});

        rules.section.setWorkspacePath(q((rules.root() / "a").string()));
        rules.app.pump();
        rules.section.setActive(false);
        rules.write("a/AGENTS.md", "Changed.\n");
        rules.app.pump();
        QCOMPARE(rules.listed(), QStringList{"a:a/AGENTS.md"});
        QCOMPARE(rules.section.files().at(0).toMap().value("preview").toString(), QStringLiteral("A rule."));
        rules.section.setActive(true);
        rules.app.pump();
        QCOMPARE(rules.section.files().at(0).toMap().value("preview").toString(), QStringLiteral("Changed."));
    }

    // A rules file made, edited or removed while the session is shown, in its folder, a folder above
    // or the global place, is listed as every turn reads it, without choosing the session again.
    void aRulesFileChangedMidSessionIsListed() {
        RulesFixture rules;
        std::filesystem::create_directories(rules.root() / "p/w");
        std::filesystem::create_directories(rules.paths().home());
        rules.show("s1", "p/w");
        QCOMPARE(rules.listed(), QStringList());
        const struct {
            std::function<void()> change;
            QStringList listed;
        } steps[] = {
            {[&] { rules.write("p/w/AGENTS.md", "Workspace rule.\n"); }, {"w:p/w/AGENTS.md"}},
            {[&] { rules.write("p/AGENTS.md", "Outer rule.\n"); }, {"p:p/AGENTS.md", "w:p/w/AGENTS.md"}},
            {[&] { rules.writeGlobal("Global rule.\n"); },
             {"Global:zori/AGENTS.md", "p:p/AGENTS.md", "w:p/w/AGENTS.md"}},
            {[&] { rules.write("p/w/AGENTS.md", "   \n"); }, {"Global:zori/AGENTS.md", "p:p/AGENTS.md"}},
            {[&] { std::filesystem::remove(rules.root() / "p/AGENTS.md"); }, {"Global:zori/AGENTS.md"}},
        };
        for (const auto& step : steps) {
            step.change();
            QVERIFY2(rules.pumpUntil([&] { return rules.listed() == step.listed; }),
                     qPrintable(rules.listed().join(' ') + " / " + step.listed.join(' ')));
        }
    }

    // A save reloads from the shown session's folder, or without a session from the saved file's.
    void aSaveReloads_data() {
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("with a session") << true << QStringList{"a:a/AGENTS.md"};
        QTest::newRow("without a session") << false << QStringList{"b:b/AGENTS.md"};
    }
    void aSaveReloads() {
        QFETCH(bool, withSession);
        QFETCH(QStringList, listed);
        RulesFixture rules;
        rules.write("a/AGENTS.md", "A rule.\n");
        const std::filesystem::path saved = rules.write("b/AGENTS.md", "B rule.\n");
        rules.section.setWorkspacePath(q((rules.root() / "a").string()));
        if (withSession) {
            rules.section.setSessionId(QStringLiteral("s1"));
        }
        rules.app.pump();
        rules.section.editorSaved(q(saved.string()));
        rules.app.pump();
        QCOMPARE(rules.listed(), listed);
    }

    // --- The view

    // A folder hundreds of levels deep, each with its rules file: only the rows in view are made, at
    // the list's start and at its end.
    void manyRulesFilesMakeOnlyTheRowsInView() {
        RulesFixture rules;
        SectionWindow host(rules);
        QVERIFY2(host.window, qPrintable(host.error));
        auto& window = host.window;
        QQuickItem* section = find(window->contentItem(), QStringLiteral("section"));
        auto* model = section->property("model").value<RulesSectionModel*>();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        std::string folder = "deep";
        for (int level = 0; level < 300; ++level) {
            folder += "/d";
            rules.write(folder + "/AGENTS.md", "# level " + std::to_string(level) + "\n");
        }
        section->setProperty("sessionId", QStringLiteral("s1"));
        section->setProperty("workspacePath", q((rules.root() / folder).string()));
        section->setProperty("active", true);
        QVERIFY(rules.pumpUntil([&] { return model->agentsFiles().size() == 300; }));
        QQuickItem* rows = find(section, QStringLiteral("rulesFileRows"));
        QQuickItem* content = rows->property("contentItem").value<QQuickItem*>();
        QVERIFY2(content, "a list that makes its rows as they come into view");
        const auto made = [&] {
            QList<QQuickItem*> found;
            for (QQuickItem* row : content->childItems()) {
                if (row->objectName() == QStringLiteral("rulesFileRow")) {
                    found.append(row);
                }
            }
            return found;
        };
        QTRY_VERIFY(!made().isEmpty());
        QVERIFY2(made().size() <= 80, qPrintable(QString::number(made().size())));
        // The end is placed again until the rows' real heights are known: the first placing goes by
        // the heights of the rows made so far.
        const auto showsLast = [&] {
            QMetaObject::invokeMethod(rows, "positionViewAtEnd");
            const QList<QQuickItem*> shown = made();
            return std::any_of(shown.begin(), shown.end(),
                               [](QQuickItem* row) { return row->property("index").toInt() == 299; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(showsLast(), 30000);
        QVERIFY2(made().size() <= 80, qPrintable(QString::number(made().size())));
    }

    // Drawn offscreen: the empty text until files are listed, a row per file, the card's header
    // expanding it, and "Project" opening the editor's stand-in on the file it made.
    void theSectionDrawsItsFilesAndOpensTheEditor() {
        RulesFixture rules;
        SectionWindow host(rules);
        QVERIFY2(host.window, qPrintable(host.error));
        auto& window = host.window;
        QQuickItem* section = find(window->contentItem(), QStringLiteral("section"));
        auto* model = section->property("model").value<RulesSectionModel*>();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        std::filesystem::create_directories(rules.root() / "api");
        section->setProperty("sessionId", QStringLiteral("s1"));
        section->setProperty("workspacePath", q((rules.root() / "api").string()));
        section->setProperty("active", true);
        rules.app.pump();
        QVERIFY(find(section, QStringLiteral("rulesEmptyText"))->isVisible());
        QVERIFY(!find(section, QStringLiteral("rulesSummaryCard"))->isVisible());

        click(window.get(), find(section, QStringLiteral("projectRulesButton")));
        rules.app.pump();
        QVERIFY(model->editorOpen());
        QObject* dialog = section->findChild<QObject*>(QStringLiteral("agentsFileEditorDialog"));
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(readBytes(rules.root() / "api/AGENTS.md"), projectAgentsTemplate("api"));
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!model->editorOpen());

        // Opened again, the editor starts from the file and saves its draft: the file is written and
        // the editor closes.
        click(window.get(), find(section, QStringLiteral("projectRulesButton")));
        rules.app.pump();
        QTRY_VERIFY(dialog->property("visible").toBool());
        QQuickItem* sheet = find(dialog->property("contentItem").value<QQuickItem*>(),
                                 QStringLiteral("agentsFileEditorSheet"));
        QVERIFY(sheet);
        auto* editor = sheet->findChild<AgentsFileEditorModel*>(QStringLiteral("agentsFileEditorModel"));
        QVERIFY(editor);
        QCOMPARE(editor->draft().toStdString(), projectAgentsTemplate("api"));
        editor->setDraft(QStringLiteral("# api rules\n"));
        editor->save();
        rules.app.pump();
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(!model->editorOpen());
        QCOMPARE(readBytes(rules.root() / "api/AGENTS.md"), std::string("# api rules\n"));

        click(window.get(), find(section, QStringLiteral("reloadRulesButton")));
        rules.app.pump();
        QVERIFY(!find(section, QStringLiteral("rulesEmptyText"))->isVisible());
        QCOMPARE(find(section, QStringLiteral("rulesFileRows"))->property("count").toInt(), 1);
        QQuickItem* card = find(section, QStringLiteral("rulesSummaryCard"));
        QVERIFY(card->isVisible());
        QVERIFY(find(card, QStringLiteral("collapsedLine"))->isVisible());
        click(window.get(), find(card, QStringLiteral("rulesSummaryHeader")));
        QVERIFY(model->summary()->expanded());
        QTRY_VERIFY(!find(card, QStringLiteral("collapsedLine"))->isVisible());
        QVERIFY(find(card, QStringLiteral("refreshButton"))->isVisible());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_rulessection, RulesSectionTest)
#include "tst_rulessection.moc"

// Draws the workflows sheet (a run in every phase) and the extensions sheet (each tab) over a real app
// model on a temporary agent home, for the screenshots:
//   OUT.png light|dark
//   workflows|extensions-mcp|extensions-skills|extensions-plugins|extensions-hooks|keys|workflows-keys
// "keys" ("workflows-keys") shows the extensions (workflows) sheet for real key presses and prints
// "done" once the sheet is done (else "still open" after 20 s) and, for extensions, the tab it was
// left on.
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/SchemePalette.hpp"
#include "Support/Files.hpp"
#include "Tools/BuiltInToolSet.hpp"
#include "Tools/Workflows/WorkflowStore.hpp"
#include "UI/Sheets/ExtensionsSheetModel.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <fstream>

using namespace kestrune;

namespace {

// Creates the parent directories first, because opening a stream does not, and replaces a file
// that is already there. The stream is a temporary, so the text is flushed and the file closed by
// the time the call returns.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An agent home with two MCP servers, skills, plugins, hooks and a workflow of the user's.
void fillHome(CoreServices& core) {
    const std::filesystem::path home = core.paths().home();
    // The order counts: the file is written and closed, the configuration is read again, and only
    // then is the hub started with it. Started before the reload, the hub would get a
    // configuration without these two servers.
    std::ofstream(core.paths().configFile()) << "[mcp_servers.github]\ncommand = \"gh-mcp\"\n\n"
                                                "[mcp_servers.postgres]\ncommand = \"pg-mcp --readonly\"\n";
    core.config().reload();
    core.mcpHub().start(core.config().config());
    write(home / "skills/deploy/SKILL.md",
          "Deploy\nShip the current build to staging, then to production.\n");
    write(home / "skills/triage/SKILL.md", "Triage\nSort new issues by area and urgency.\n");
    // The third skill lies under bundled and not beside the user's own, so the list has skills
    // from both places.
    write(home / "bundled/skills/changelog/SKILL.md",
          "Changelog\nWrite the release notes from the merged work.\n");
    write(home / "installed-plugins/code-review/plugin.json", "{}");
    write(home / "installed-plugins/release-notes/plugin.json", "{}");
    // Unlike the two plugins, this is a file placed directly in the plugins directory.
    write(home / "installed-plugins/registry.json", "{}");
    write(home / "hooks/pre-commit.sh", "#!/bin/sh\n");
    write(home / "hooks/notify-on-finish", "#!/bin/sh\n");
    // This hook is one directory deeper than the other two, and the one above has no file
    // extension, so the list covers both cases.
    write(home / "hooks/checks/lint.sh", "#!/bin/sh\n");
    write(core.paths().workflowsDirectory() / "release.md",
          "Cut a release: bump the version, build, tag and publish the notes\n\n- Bump\n- Build\n- Tag\n");
}

// One run in each phase, the running one with many steps left.
void runInEveryPhase(WorkflowStore& store) {
    // The trailing underscore is needed because long is a keyword.
    const std::vector<std::string> long_(40, "Read the sources");
    // Starting a run returns its identifier, which the later calls use to move it to another
    // phase. The runs are spread over the sessions s1 and s2.
    const std::string stopped = store.start("Deep research", "s1", long_);
    store.stop(stopped);
    const std::string failed = store.start("Release", "s1", long_);
    store.update(failed, WorkflowRun::Phase::failed, "Build failed at step 2", std::nullopt);
    const std::string completed = store.start("Review", "s1", long_);
    store.update(completed, WorkflowRun::Phase::completed, "Done", "Workflow Review finished 3 steps.");
    const std::string paused = store.start("Ship", "s2", long_);
    store.pause(paused);
    // Its identifier is dropped because nothing more is done to it, which leaves this run in the
    // running phase.
    store.start("Tidy the code", "s2", long_);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QString state = argc == 4 ? QString::fromUtf8(argv[3]) : QString();
    // The order is used below to pick the tab, so a new extensions state has to go where its tab
    // is, and "workflows" has to stay first.
    const QStringList states{"workflows",        "extensions-mcp", "extensions-skills", "extensions-plugins",
                             "extensions-hooks", "keys",           "workflows-keys"};
    const bool keys = state == "keys" || state == "workflows-keys";
    // With a wrong number of arguments the state is empty and not in the list, so the test ends
    // before argv[2] is read.
    if (!states.contains(state) || (QByteArray(argv[2]) != "light" && QByteArray(argv[2]) != "dark")) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark %s\n", argv[0], qPrintable(states.join('|')));
        return 2;
    }
    // Declared before the harness, so it outlives it; the executor posts the harness's work to the
    // main thread through this object.
    QObject receiver;
    testkit::AppHarness::Setup setup;
    setup.mainExecutor = std::make_shared<QtMainExecutor>(&receiver);
    setup.workers = std::make_shared<ThreadPoolExecutor>(2);
    setup.services = fillHome;
    testkit::AppHarness app(std::move(setup));
    app.model->setAppearance(QByteArray(argv[2]) == "dark" ? Enums::Appearance::Dark
                                                           : Enums::Appearance::Light);
    const bool workflows = state == "workflows" || state == "workflows-keys";
    if (workflows) {
        // The runs are in the store before the sheet is created, so it finds them when it opens.
        runInEveryPhase(*app.core->tools().workflows());
    }

    QQuickView view;
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    // The wrapper adds a done property that main reads after the event loop. It is set before
    // Qt.quit(), so it is already true when the loop ends.
    component.setData(QByteArray("import QtQuick\nimport Kestrune.Sheets\n") +
                          (workflows ? "WorkflowsSheet" : "ExtensionsSheet") +
                          "{ property bool done: false; onFinished: { done = true; Qt.quit() } }",
                      QUrl(QStringLiteral("qrc:/showcase/Jobs.qml")));
    QVariantMap properties{{"app", QVariant::fromValue<QObject*>(app.model.get())}};
    // The tab is the position in the list less one: "extensions-skills" is at 2 and opens tab 1.
    // The key modes pass no tab and start on the sheet's own, and the workflows sheet gets no such
    // property.
    if (!workflows && !keys) {
        properties.insert("initialTab", states.indexOf(state) - 1);
    }
    QObject* root = component.createWithInitialProperties(properties);
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.resize(workflows ? 560 : 640, workflows ? 880 : 620);
    // Here the sheet is stretched to the window and not the window to the sheet, so the size given
    // above decides the picture.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    applyScheme(view, app.model->colorScheme());
    view.show();
    if (keys) {
        auto* sheet = qobject_cast<QQuickItem*>(root);
        view.setTitle(workflows ? QStringLiteral("Workflows sheet keys")
                                : QStringLiteral("Extensions sheet keys"));
        sheet->forceActiveFocus();
        // Qt.quit() only makes the engine emit its quit signal, and a QQuickView does not act on
        // it, so without this connection the run would go on until the time limit.
        QObject::connect(view.engine(), &QQmlEngine::quit, &application, &QCoreApplication::quit);
        // Ends the wait if the sheet is never finished; done is then still false and "still open"
        // is printed.
        QTimer::singleShot(20000, &application, &QGuiApplication::quit);
        application.exec();
        std::printf("%s\n", root->property("done").toBool() ? "done" : "still open");
        if (!workflows) {
            // Read after the loop has ended, so it is the tab the key presses left the sheet on.
            const auto* model = root->property("model").value<ExtensionsSheetModel*>();
            std::printf("tab %s\n", qPrintable(ExtensionsSheetModel::tabTitle(model->tab())));
        }
        // The exit code is 0 whether or not the sheet was finished, so a caller has to read the
        // printed line.
        return 0;
    }
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]), 2000);
}

// Draws the inspector's Workflow Rules section with its summary card expanded, for the screenshots
// (not part of the product): kestrune-rules-showcase OUT.png light|dark ready|outdated. The summary
// comes from a scripted stream; "outdated" is a summary finished for files that changed meanwhile.
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "Support/Stream.hpp"
#include "UI/Inspector/RulesSectionModel.hpp"
#include "UI/Inspector/RulesSummaryCache.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>
#include <fstream>

using namespace kestrune;

namespace {

// Writes a small tree of rules files into the harness's home, points the Workflow Rules section at
// it and saves a picture of the result. The section starts inactive and is switched on only after
// its environment, session and workspace are set. In the ready state the stream answers at once.
// In the outdated state it stays open while a first timer changes a file and caches a summary for
// the new text, and a second timer then finishes the old answer.
const char* const page = R"(
    import QtQuick
    import Kestrune.Shared
    import Kestrune.Inspector
    Item {
        width: 340
        height: 620
        AmbientBackground { anchors.fill: parent }
        RulesSection {
            objectName: "rules"
            x: 14
            y: 16
            width: parent.width - 28
            active: false
        }
    }
)";

const std::string oldSummary = "## Must follow\n"
                               "- Build with `cmake --preset dev`; run `ctest` before any push.\n"
                               "- Never auto-commit, push or merge unless asked.\n\n"
                               "## Style\n"
                               "- C++20, clang-format on every file you touch.";
// Differs from oldSummary by two added rules, so the picture tells which text is shown. It serves
// as the streamed answer when ready and as the cached one when outdated.
const std::string newSummary = "## Must follow\n"
                               "- Build with `cmake --preset dev`; run `ctest` before any push.\n"
                               "- Keep each change to one file when you can.\n"
                               "- Never auto-commit, push or merge unless asked.\n\n"
                               "## Style\n"
                               "- C++20, clang-format on every file you touch.\n"
                               "- Comments say *why*, not what.";

// Replaces a file that already exists, which the outdated state relies on for its second
// CLAUDE.md. The temporary stream closes at the end of the statement, so the text can be read back
// on the next line.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QByteArray scheme = argc == 4 ? QByteArray(argv[2]) : QByteArray();
    const QByteArray state = argc == 4 ? QByteArray(argv[3]) : QByteArray();
    if ((scheme != "light" && scheme != "dark") || (state != "ready" && state != "outdated")) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark ready|outdated\n", argv[0]);
        return 2;
    }
    testkit::AppHarness app;
    app.model->setAppearance(scheme == "dark" ? Enums::Appearance::Dark : Enums::Appearance::Light);
    const std::filesystem::path root = app.home.root();
    const std::filesystem::path workspace = root / "src" / "kestrune";
    // One file for each level: the global one, one in the parent folder src and one in the
    // workspace itself.
    write(app.core->paths().agentsFile(), "# Global\n\nNever auto-commit, push or merge unless I ask.\n");
    write(root / "src" / "AGENTS.md",
          "# Monorepo\n\nBuild with `cmake --preset dev`; run ctest before pushing.\n");
    write(workspace / "CLAUDE.md", "# kestrune\n\nC++20, clang-format on every file you touch.\n");
    // A real thread for the section's model; the harness's manual executors go to the view
    // services instead, and nothing in this main pumps them.
    auto workers = std::make_shared<ThreadPoolExecutor>(1);

    QQuickView view;
    addViewModules(*view.engine());
    ViewServices::attach(*view.engine(), {app.manualMain, app.manualWorkers},
                         std::make_shared<VirtualClock>(), ZoriPaths(root / "zori", root / "support"));
    QQmlComponent component(view.engine());
    component.setData(page, QUrl(QStringLiteral("qrc:/showcase/RulesPage.qml")));
    QObject* pageRoot = component.create();
    if (!pageRoot) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, pageRoot);
    view.setResizeMode(QQuickView::SizeViewToRootObject);

    auto* section = pageRoot->findChild<QQuickItem*>(QStringLiteral("rules"));
    auto* rules = section->property("model").value<RulesSectionModel*>();
    // The first summary is held back until the files have changed under it.
    std::shared_ptr<StreamContinuation<SampleEvent>> held;
    RulesSectionModel::Environment environment;
    // The same folder is passed to listedRulesFiles below; with another one the cached hash could
    // cover a different set of files than the section lists.
    environment.stopRoot = root;
    environment.workers = workers;
    environment.route.config = [] { return ZoriConfig{}; };
    environment.route.defaultModelId = [] { return std::string("zori-4.6"); };
    // Holds main's locals by reference, which stay alive while the event loop runs inside the
    // final call.
    environment.route.stream = [&held, &state](SampleRequest, InferenceProviderKind) {
        auto [stream, continuation] = makeStream<SampleEvent>();
        if (state == "outdated") {
            // Nothing is yielded yet, so the summary stays unfinished. A further request would
            // replace this continuation.
            held = continuation;
        } else {
            continuation->yield(SampleEvent::textDelta(newSummary));
            continuation->finish();
        }
        return std::move(stream);
    };
    rules->setEnvironment(environment);
    section->setProperty("sessionId", QStringLiteral("showcase"));
    section->setProperty("workspacePath", QString::fromStdString(workspace.string()));
    // Set last, so the section becomes active with its session and workspace already known.
    section->setProperty("active", true);
    // A new session collapses the card; the user then expands it.
    rules->summary()->setExpanded(true);

    if (state == "outdated") {
        // At 300 ms the first request should be waiting on its stream. The order inside matters:
        // the file is written before it is listed, so the hash belongs to the new text, and the
        // summary is saved before reload() so that it is there to be found.
        QTimer::singleShot(300, rules, [&] {
            // The workspace file changes and a summary of the new files is already cached.
            write(
                workspace / "CLAUDE.md",
                "# kestrune\n\nC++20, clang-format on every file you touch.\nComments say why, not what.\n");
            const AgentsFiles now = listedRulesFiles(app.core->paths(), root, workspace);
            saveCachedRulesSummary(app.core->paths(), newSummary, rulesSummarySourceHash(now));
            rules->reload();
        });
        QTimer::singleShot(700, rules, [&] {
            // Empty if no summary was requested by now. Otherwise the old text arrives 400 ms
            // after the file change, as the answer to a request made for the earlier files.
            if (held) {
                held->yield(SampleEvent::textDelta(oldSummary));
                held->finish();
            }
        });
    }

    view.show();
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]), 2000);
}

// Draws the session sidebar over a recording stand-in for the app model in one state, for the
// screenshots (not part of the product): kestrune-sidebar-showcase OUT.png light|dark STATE, STATE
// one of list, rename, three-selected, credit, workspaces (grouped by folder, the open session's
// folder current). With OUT.png "-" and STATE "keys" it waits for real
// keys instead (tests/App/sidebar-keys.sh): a rename field has the focus, and once a rename is
// committed the list has it; the first delete ends the program, which prints the calls it saw.
#include "../App/AppHarness.hpp"
#include "../App/SidebarFake.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "UI/Shell/SidebarFooter.hpp"
#include "UI/Shell/SidebarModel.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

using namespace kestrune;
using enum AgentRuntimeState;

namespace {

// Builds ten sample sessions with a spread of states, folders, ages and token counts. The ids
// matter outside this function: main opens, selects or renames s2, s3 and s4 by name, so renaming
// or dropping one of those rows changes what the states show.
std::vector<DashboardRow> showcaseRows() {
    const Date now = currentDate();
    // Each age is subtracted from the single time read above, so the gaps between rows are exact.
    // For s3, folder "ledger" gives the cwd "/home/me/src/ledger" and 5 gives an update time five
    // minutes before now. Rows that leave out the last argument get 0 tokens.
    const auto row = [&](std::string id, std::string title, AgentRuntimeState state, std::string folder,
                         std::string activity, int minutesAgo, std::int64_t tokens = 0) {
        return DashboardRow{.id = std::move(id),
                            .title = std::move(title),
                            .cwd = "/home/me/src/" + std::move(folder),
                            .state = state,
                            .activityLine = std::move(activity),
                            .modelId = "zori-4.6",
                            .updatedAt = now - std::chrono::minutes(minutesAgo),
                            .contextTokensUsed = tokens};
    };
    std::vector<DashboardRow> rows{
        row("s1", "Review the permission prompts", needsInput, "kestrune", "Waiting for your answer", 2,
            182'000),
        row("s2", "Fix the flaky upload test", working, "kestrune", "Running the test suite…", 0, 61'000),
        row("s3", "Speed up the search index", working, "ledger", "Reading files…", 5, 320'000),
        row("s4", "Write release notes for 0.4", completed, "ledger", "Completed", 40, 12'000),
        row("s5", "Port the build to CMake presets", blocked, "garden-planner", "Needs a folder grant", 90),
        row("s6", "Explain the session cache", idle, "kestrune", "Idle", 60 * 5, 44'000),
        row("s7", "Draft the onboarding guide", idle, "photo-sorter", "Idle", 60 * 30),
        row("s8", "Find why start-up is slow", inactive, "tide-tables", "Inactive", 60 * 24 * 9),
        row("s9", "Refactor the parser into two passes", failed, "recipe-box", "The model service failed",
            60 * 24 * 40),
        row("s10", "Add dark mode to the settings page", idle, "dotfiles", "Archived last spring",
            60 * 24 * 400),
    };
    // These flags go by position, not id: index 5 is s6 and index 9 is s10. Inserting or
    // reordering rows above moves the flags to other sessions.
    rows[5].pinned = true;
    rows[9].archived = true;
    return rows;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // The count is taken after QGuiApplication has removed the options Qt handles itself, such as
    // -platform, so those may be passed as well. Four means the program name plus three arguments.
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark list|rename|three-selected|credit|workspaces\n",
                     argv[0]);
        return 2;
    }
    const QString scheme = QString::fromUtf8(argv[2]);
    const QString state = QString::fromUtf8(argv[3]);
    testkit::AppHarness app;
    app.model->setAppearance(scheme == "dark" ? Enums::Appearance::Dark : Enums::Appearance::Light);

    // Declared before the view so that it is destroyed after it: the QML page holds only a plain
    // pointer to this object.
    testkit::SidebarFake fake;
    fake.selectShows = true;
    fake.rows.apply(showcaseRows());
    fake.shown = "s2";

    QQuickView view;
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    // The page is compiled from this string; the URL passed with it serves as the base for
    // relative references and as the file name in error messages. The page's fixed 360 by 1010
    // size also decides the window size.
    component.setData(R"(
        import QtQuick
        import Kestrune.Shared
        import Kestrune.Shell
        Item {
            id: page
            required property QtObject stand
            width: 360; height: 1010
            AmbientBackground { anchors.fill: parent }
            DashboardSidebar { objectName: "sidebar"; anchors.fill: parent; app: page.stand }
        })",
                      QUrl(QStringLiteral("qrc:/showcase/Sidebar.qml")));
    // "stand" is a required property, so it must be given at creation; setting it afterwards would
    // be too late and creation would fail.
    QObject* root = component.createWithInitialProperties(
        {{QStringLiteral("stand"), QVariant::fromValue<QObject*>(&fake)}});
    if (!root) {
        for (const QQmlError& error : component.errors()) {
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        }
        return 1;
    }
    // The root already exists, so it is handed to the view with an empty URL instead of being
    // loaded from one.
    view.setContent(QUrl(), &component, root);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.show();

    auto* sidebar = root->findChild<QObject*>(QStringLiteral("sidebar"));
    auto* model = sidebar->property("model").value<SidebarModel*>();
    auto* footer = sidebar->property("footer").value<SidebarFooter*>();
    // The state is applied to the live sidebar's own model and footer, once the page exists.
    // "list" has no branch because it is the sidebar as first built.
    if (state == "rename") {
        model->beginRename("s4");
    } else if (state == "three-selected") {
        model->selection()->click("s2", SidebarSelection::Replace);
        model->selection()->click("s3", SidebarSelection::Toggle);
        model->selection()->click("s4", SidebarSelection::Toggle);
    } else if (state == "workspaces") {
        model->setGroupByWorkspace(true);
        // Moves the open session from s2 in "kestrune" to s3, which makes "ledger", shared with
        // s4, the current folder.
        fake.show("s3");
    } else if (state == "credit") {
        footer->setCreditBalance(CreditBalance{.usagePct = 86.4, .periodEndDisplay = "Jan 1"}, std::nullopt);
        footer->setUsageVisible(true);
    }
    if (state == "keys") {
        view.setTitle(QStringLiteral("Sidebar keys"));
        model->selection()->click("s2", SidebarSelection::Replace);
        model->beginRename("s4");
        QTimer poll;
        // Looks at the last recorded call every 50 ms and leaves the event loop once it starts
        // with "delete".
        QObject::connect(&poll, &QTimer::timeout, &application, [&] {
            if (!fake.calls.empty() && fake.calls.back().starts_with("delete")) {
                application.quit();
            }
        });
        poll.start(50);
        // Ends the run after 20 seconds if no delete arrives. The calls are still printed and the
        // exit code is still 0, so a caller has to judge the run by the output.
        QTimer::singleShot(20'000, &application, &QGuiApplication::quit);
        application.exec();
        for (const auto& call : fake.calls) {
            std::printf("%s\n", call.c_str());
        }
        return 0;
    }
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]), 1200);
}

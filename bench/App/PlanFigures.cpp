// Figures of the plan approval panel, on the real panel in an offscreen window over its view model:
// GUI-thread time per revision of a 100 KB plan (the shown session taking the revision, the panel's
// model and preview document, the block views in view and one drawn frame), against the rich-text parse of
// the same plan alone. The parse of the panel's own document runs on the background executor and
// is left out of the GUI figure, as it is off the GUI thread in the app.
//   PlanFigures
#include "App/AppHarness.hpp"
#include "App/KestruneApp.hpp"
#include "Figures.hpp"
#include "Inference/Demo/DemoShowcase.hpp"
#include "RichText/BlockParser.hpp"
#include "Support/Clock.hpp"
#include "UI/Plan/PlanApprovalModel.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickView>

#include <cstdio>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

struct NoDecisions : PlanDecisions {
    void approvePlan(const QString&, const QString&, quint64) override {}
    void requestPlanChanges(const QString&, const QString&, quint64, const QString&) override {}
    void abandonPlan(const QString&, const QString&, quint64) override {}
};

// A plan of `bytes`: numbered steps with prose, lists, code and tables from the showcase's answers.
std::string planOf(std::size_t bytes) {
    std::string answers;
    for (const ScrollbackEntry& entry : DemoShowcase::scrollback(DemoShowcase::ContentPack::formatting)) {
        if (entry.kind == ScrollbackEntryKind::assistant) {
            answers += entry.body + "\n\n";
        }
    }
    std::string plan = "# Plan\n\n";
    for (int step = 1; plan.size() < bytes; ++step) {
        plan += "## Step " + std::to_string(step) + "\n\n" + answers.substr(0, 3000) + "\n\n";
    }
    plan.resize(bytes);
    return plan;
}

// Revision `n`: the agent rewrote one step's sentence somewhere in the plan.
std::string revisionOf(const std::string& plan, int n) {
    std::string revised = plan;
    const std::size_t at = revised.find("## Step " + std::to_string(2 + n % 30) + "\n");
    revised.insert(at == std::string::npos ? revised.size() / 2 : at,
                   "Revised in round " + std::to_string(n) + ": keep the change small.\n\n");
    return revised;
}

SessionSnapshot withApproval(std::string content, std::uint64_t revision) {
    SessionSnapshot snapshot;
    snapshot.summary = SessionSummary(SessionInfo{"s", "/w"}, "zori-4", Date{}, Date{});
    PendingPlanApproval approval;
    approval.id = "approval";
    approval.revision = revision;
    approval.content = std::move(content);
    approval.hasPlan = true;
    snapshot.pendingPlanApproval = std::move(approval);
    return snapshot;
}

void report(const char* what, std::vector<Stopwatch::duration> samples) {
    std::printf("%-40s p50 %8.2f ms   p99 %8.2f ms\n", what, percentileMilliseconds(samples, 0.5),
                percentileMilliseconds(samples, 0.99));
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    testkit::AppHarness app;
    const std::string plan = planOf(100'000);
    constexpr int revisions = 40;

    std::vector<Stopwatch::duration> parses;
    for (int n = 0; n < revisions; ++n) {
        const std::string text = revisionOf(plan, n);
        const auto start = Stopwatch::now();
        const auto blocks = TWMarkdownText::parseBlocks(text);
        parses.push_back(Stopwatch::now() - start);
        if (blocks.empty()) {
            return 1;
        }
    }

    NoDecisions decisions;
    ShownSession shown;
    auto main = std::make_shared<ManualExecutor>();
    auto background = std::make_shared<ManualExecutor>();
    PlanApprovalModel model({&decisions, &shown, main, background, std::make_shared<VirtualClock>()});
    QQuickView view;
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    component.setData(R"(
        import QtQuick
        import Kestrune.Plan
        Item {
            required property PlanApprovalModel planModel
            width: 900; height: 700
            PlanApprovalPanel { anchors.fill: parent; model: parent.planModel }
        }
    )",
                      QUrl(QStringLiteral("qrc:/bench/Plan.qml")));
    QObject* root = component.createWithInitialProperties({{"planModel", QVariant::fromValue(&model)}});
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.resize(900, 700);
    view.show();
    shown.show(withApproval(plan, 1));
    background->runPending();
    main->runPending();
    view.grabWindow();

    std::vector<Stopwatch::duration> guiTimes;
    for (int n = 0; n < revisions; ++n) {
        auto start = Stopwatch::now();
        shown.show(withApproval(revisionOf(plan, n), 2 + n));
        main->runPending();
        auto spent = Stopwatch::now() - start;
        background->runPending(); // the parse, off the GUI thread in the app
        start = Stopwatch::now();
        main->runPending();
        view.grabWindow();
        guiTimes.push_back(spent + (Stopwatch::now() - start));
    }
    report("revision of a 100 KB plan, GUI thread", guiTimes);
    report("anchor: its rich-text parse alone", parses);
    return 0;
}

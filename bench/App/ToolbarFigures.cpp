// What the session toolbar and the desk work out per new snapshot on the GUI thread, against the
// chrome's own recompute from that snapshot (`SessionChrome::of`): the model menu over 20 models,
// the item texts, the window's title and folder line over 200 rows, and the desk's rules.
#include "App/SessionChrome.hpp"
#include "Figures.hpp"
#include "UI/Session/Desk/DeskShellRules.hpp"
#include "UI/Session/Desk/SessionToolbarRules.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

using namespace kestrune;
using namespace kestrune::figures;
namespace Rules = kestrune::SessionToolbarRules;

namespace {

volatile std::size_t sink = 0;

} // namespace

int main() {
    std::vector<ModelChoice> models;
    for (int i = 0; i < 20; ++i) {
        models.push_back({.id = "zori-" + std::to_string(i),
                          .title = "Zori " + std::to_string(i),
                          .subtitle = "A model of the list",
                          .isDefault = i == 3});
    }
    std::vector<DashboardRow> rows;
    for (int i = 0; i < 200; ++i) {
        rows.push_back({.id = "s" + std::to_string(i),
                        .title = "Session " + std::to_string(i),
                        .cwd = "/home/kim/src/project-" + std::to_string(i)});
    }
    SessionSnapshot snapshot;
    snapshot.summary =
        SessionSummary(SessionInfo{"s150", "/home/kim/src/project-150"}, "zori-7", Date{}, Date{});
    snapshot.summary.generatedTitle = "Keep rows stable while the list updates";
    snapshot.model = "zori-7";
    snapshot.isRunning = true;
    snapshot.activityLine = "Running tools";

    constexpr int runs = 20000;
    std::vector<Stopwatch::duration> chromeTimes;
    std::vector<Stopwatch::duration> toolbarTimes;
    DeskShellRules desk;
    desk.shown({});
    for (int i = 0; i < runs; ++i) {
        snapshot.turnEpoch = i;
        auto start = Stopwatch::now();
        const SessionChrome chrome = SessionChrome::of(snapshot);
        chromeTimes.push_back(Stopwatch::now() - start);
        sink = sink + static_cast<std::size_t>(chrome.title.size());

        start = Stopwatch::now();
        const std::string current =
            Rules::currentModelId(chrome.modelId.toStdString(), snapshot.model, models);
        const auto listed = std::ranges::find(models, current, &ModelChoice::id);
        const ModelChoice choice = listed != models.end() ? *listed : Rules::unlistedChoice(current);
        const auto model = Rules::modelItem(false, choice, chrome.reasoningEffort.toStdString());
        const auto mode = Rules::modeItem(chrome.agentMode.toStdString());
        const auto size = Rules::textSizeItem(1);
        const std::string title = Rules::windowTitle(chrome.title.toStdString(), rows, "s150");
        const std::string folder =
            Rules::windowSubtitle(chrome.subtitle.toStdString(), rows, "s150", "/home/kim");
        DeskWatch watch;
        watch.sessionId = snapshot.summary.info.id;
        watch.isRunning = snapshot.isRunning;
        watch.turnEpoch = snapshot.turnEpoch;
        watch.isIdle = false;
        watch.selectedSessionId = "s150";
        const DeskEffects effects = desk.observe(watch);
        toolbarTimes.push_back(Stopwatch::now() - start);
        sink = sink + models.size() + model.help.size() + mode.help.size() + size.title.size() +
               title.size() + folder.size() + static_cast<std::size_t>(effects.startBannerTimer);
        desk.bannerTimerEnded();
    }
    const double chrome50 = percentileMicroseconds(chromeTimes, 0.5);
    const double toolbar50 = percentileMicroseconds(toolbarTimes, 0.5);
    std::printf("chrome recompute per snapshot (anchor): p50 %.2f us, p99 %.2f us\n", chrome50,
                percentileMicroseconds(chromeTimes, 0.99));
    std::printf("toolbar and desk update per snapshot:   p50 %.2f us, p99 %.2f us (%.1fx the anchor)\n",
                toolbar50, percentileMicroseconds(toolbarTimes, 0.99), toolbar50 / chrome50);
    return 0;
}

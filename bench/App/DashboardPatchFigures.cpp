// GUI-thread time of one session-dashboard patch applied to a list of 10,000 rows with the sidebar
// shown over it (p50, p99), against the session list's diff alone: a bare list taking over the same
// rows, one row changed. Each patch keeps its session running, so no row reload follows it; every
// tenth one moves its row to the top. Times are the GUI thread's own CPU time, so a busy machine's
// preemptions do not count.
#include "App/AppHarness.hpp"
#include "Engine/Publishing/SessionDashboardNotification.hpp"
#include "Figures.hpp"
#include "UI/Shell/SidebarModel.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

using namespace kestrune;
using namespace kestrune::figures;
using namespace kestrune::testkit;

// The calling thread's CPU clock.
struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    static std::chrono::nanoseconds now() {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    }
};

namespace {

constexpr int rowCount = 10000;
constexpr int rounds = 400;

std::vector<DashboardRow> rows(Date now) {
    std::vector<DashboardRow> rows;
    for (int i = 0; i < rowCount; ++i) {
        rows.push_back({.id = "session-" + std::to_string(i),
                        .title = "Session " + std::to_string(i),
                        .cwd = "/work/project",
                        .state = AgentRuntimeState::idle,
                        .activityLine = "Done",
                        .modelId = "zori-4.6",
                        .updatedAt = now - std::chrono::minutes(i)});
    }
    return rows;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    AppHarness app;
    AppModel& model = *app.model;
    const Date now = app.core->clock()->now();
    std::vector<DashboardRow> list = rows(now);
    model.applyRows(list);
    SidebarModel sidebar;
    sidebar.setApp(&model);
    SessionListModel bare;
    bare.apply(list);

    std::vector<Stopwatch::duration> patches;
    std::vector<Stopwatch::duration> takeovers;
    for (int round = 0; round < rounds; ++round) {
        const DashboardRow& target = list[static_cast<std::size_t>((round * 37) % rowCount)];
        SessionDashboardNotification patch;
        patch.sessionId = target.id;
        patch.seq = static_cast<std::uint64_t>(round + 1);
        patch.state = AgentRuntimeState::working;
        patch.isRunning = true;
        patch.activityLine = "Calling read_file… " + std::to_string(round);
        patch.model = target.modelId;
        patch.title = target.title;
        patch.cwd = target.cwd;
        patch.updatedAt = round % 10 == 0 ? now + std::chrono::seconds(round) : target.updatedAt;
        auto start = ThreadCpuClock::now();
        model.applyDashboardPatch(patch);
        patches.push_back(ThreadCpuClock::now() - start);

        list[static_cast<std::size_t>(round * 37 % rowCount)].activityLine =
            "Thinking… " + std::to_string(round);
        start = ThreadCpuClock::now();
        bare.apply(list);
        takeovers.push_back(ThreadCpuClock::now() - start);
        app.pump();
    }
    std::printf("one dashboard patch, %d rows, sidebar shown: p50 %.1f us, p99 %.1f us\n", rowCount,
                percentileMicroseconds(patches, 0.5), percentileMicroseconds(patches, 0.99));
    std::printf("anchor: the session list's diff alone:       p50 %.1f us, p99 %.1f us\n",
                percentileMicroseconds(takeovers, 0.5), percentileMicroseconds(takeovers, 0.99));
    return 0;
}

// The sidebar over 10,000 sessions in 500 folders: the time one search keystroke takes (against a
// QSortFilterProxyModel filtering the same texts by fixed string, caseless), and the GUI time of one
// dashboard patch (against the session list's own diff alone). Prints p50, p99 and max in ms.
#include "App/SessionListModel.hpp"
#include "UI/Shell/SidebarModel.hpp"
#include "UI/Shell/SidebarOps.hpp"
#include "UI/Shell/SidebarRules/SidebarRowRules.hpp"

#include <QGuiApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

class BenchOps : public QObject, public SidebarOps {
    Q_OBJECT
  public:
    SessionListModel rows;
    QObject* notifier() override { return this; }
    SessionListModel* sessionRows() override { return &rows; }
    QString selectedSessionId() const override { return {}; }
    bool isDemoMode() const override { return false; }
    std::optional<std::string> activeWorkspacePath() const override { return std::nullopt; }
    bool storedGroupByWorkspace() const override { return false; }
    void storeGroupByWorkspace(bool) override {}
    void selectSession(const std::string&) override {}
    void setArchived(const std::vector<std::string>&, bool) override {}
    void deactivateSession(const std::string&) override {}
    void deactivateSessions(const std::vector<std::string>&) override {}
    void deleteSessions(const std::vector<std::string>&) override {}
    void renameSession(const std::string&, const std::string&) override {}
    void forkSession(const std::string&) override {}
    void newSession(const std::optional<std::string>&) override {}
  signals:
    void selectedSessionIdChanged();
    void isDemoModeChanged();
};

std::vector<DashboardRow> generatedRows(int count, int folders) {
    constexpr std::array topics{"Fix the flaky upload test",       "Add dark mode to the settings page",
                                "Explain the session cache",       "Refactor the parser into two passes",
                                "Write release notes for 0.4",     "Find why start-up is slow",
                                "Port the build to CMake presets", "Review the permission prompts",
                                "Speed up the search index",       "Draft the onboarding guide"};
    constexpr std::array activities{"Reading files…", "Completed", "Waiting for input", "Idle", ""};
    const Date now = currentDate();
    std::vector<DashboardRow> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back(DashboardRow{
            .id = "session-" + std::to_string(i),
            .title = std::string(topics[i % topics.size()]) + " (" + std::to_string(i) + ")",
            .cwd = "/home/me/src/project-" + std::to_string(i % folders),
            .state =
                allAgentRuntimeStates[static_cast<std::size_t>(i * 7 / 3) % allAgentRuntimeStates.size()],
            .activityLine = activities[i % activities.size()],
            .modelId = "zori-4.6",
            .pinned = i % 97 == 3,
            .archived = i % 13 == 0,
            .updatedAt = now - std::chrono::minutes(7 * i),
            .contextTokensUsed = (i * 7919) % 400'000,
        });
    }
    return rows;
}

struct Figures {
    std::vector<double> ms;
    void add(std::chrono::steady_clock::duration d) {
        ms.push_back(std::chrono::duration<double, std::milli>(d).count());
    }
    void print(const char* name) {
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double q) {
            return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
        };
        std::printf("%-44s n=%4zu  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", name, ms.size(), at(0.5),
                    at(0.99), ms.back());
    }
};

template <class Step> Figures timed(int rounds, Step step) {
    Figures figures;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        step(r);
        figures.add(std::chrono::steady_clock::now() - start);
    }
    return figures;
}

// Every prefix of the query typed, then erased again, one key at a time.
std::vector<QString> keystrokes() {
    std::vector<QString> texts;
    for (const QString query : {QStringLiteral("refactor parser"), QStringLiteral("project-42"),
                                QStringLiteral("reading"), QStringLiteral("onboarding guide (9")}) {
        for (int n = 1; n <= query.size(); ++n) {
            texts.push_back(query.left(n));
        }
        for (int n = static_cast<int>(query.size()) - 1; n >= 0; --n) {
            texts.push_back(query.left(n));
        }
    }
    return texts;
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const auto rows = generatedRows(10'000, 500);
    const auto texts = keystrokes();

    const long rssBefore = residentKilobytes();
    BenchOps ops;
    ops.rows.apply(rows);
    SidebarModel sidebar;
    sidebar.setOps(&ops);
    std::printf("10,000 sessions in 500 folders: %d list lines, RSS +%ld kB for rows and sidebar\n",
                sidebar.rowCount(), residentKilobytes() - rssBefore);

    timed(static_cast<int>(texts.size()), [&](int i) {
        sidebar.setFilter(texts[i]);
    }).print("sidebar: one search keystroke");

    QStandardItemModel plain;
    for (const auto& row : rows) {
        auto* item =
            new QStandardItem(QString::fromStdString(row.title + "\n" + row.cwd + "\n" + row.activityLine +
                                                     "\n" + SidebarRules::workspaceShortName(row.cwd)));
        plain.appendRow(item);
    }
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&plain);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    timed(static_cast<int>(texts.size()), [&](int i) {
        proxy.setFilterFixedString(texts[i]);
    }).print("anchor: QSortFilterProxyModel, fixed string");

    sidebar.setFilter({});
    auto patched = rows;
    timed(200, [&](int i) {
        patched[static_cast<std::size_t>(i * 37 % 10'000)].activityLine = "Patch " + std::to_string(i);
        ops.rows.apply(patched);
    }).print("sidebar: one dashboard patch (list + sidebar)");

    BenchOps bare;
    bare.rows.apply(rows);
    auto bareRows = rows;
    timed(200, [&](int i) {
        bareRows[static_cast<std::size_t>(i * 37 % 10'000)].activityLine = "Patch " + std::to_string(i);
        bare.rows.apply(bareRows);
    }).print("anchor: the session list's diff alone");
    return 0;
}

#include "SidebarFigures.moc"

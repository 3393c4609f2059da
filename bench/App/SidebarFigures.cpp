// The sidebar over 10,000 sessions in 500 folders: the time one search keystroke takes (against a
// QSortFilterProxyModel filtering the same texts by fixed string, caseless), the same over the newest
// 200 listed with a query only the oldest stored session matches, and the GUI time of one
// dashboard patch (against the session list's own diff alone). Prints p50, p99 and max in ms.
#include "SidebarBenchSupport.hpp"

#include "../../tests/App/SidebarFake.hpp"
#include "App/SessionListModel.hpp"
#include "UI/Shell/SidebarModel.hpp"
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

    // Resident memory: the session list alone (the anchor), then the sidebar over it.
    const long rssEmpty = residentKilobytes();
    testkit::SidebarFake ops;
    ops.rows.apply(rows);
    const long rssList = residentKilobytes();
    SidebarModel sidebar;
    sidebar.setOps(&ops);
    std::printf(
        "10,000 sessions in 500 folders: %d list lines; RSS +%ld kB for the session list, +%ld kB more "
        "for the sidebar\n",
        sidebar.rowCount(), rssList - rssEmpty, residentKilobytes() - rssList);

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

    // The newest 200 listed and all 10,000 stored, as the program keeps them: a query that only the
    // oldest session matches, from the key to its row in the list (the store's search answers at once
    // here, so its matching is counted in too).
    testkit::SidebarFake recent;
    recent.rows.apply(std::vector<DashboardRow>(rows.begin(), rows.begin() + 200));
    recent.stored = rows;
    recent.storedCount = rows.size();
    SidebarModel olderSidebar;
    olderSidebar.setOps(&recent);
    const QString oldest = QString::fromStdString(rows.back().title);
    timed(40, [&](int i) {
        olderSidebar.setFilter(i % 2 == 0 ? oldest : oldest.left(oldest.size() - 1));
    }).print("sidebar: only the oldest stored session matches");

    sidebar.setFilter({});
    auto patched = rows;
    timed(200, [&](int i) {
        patched[static_cast<std::size_t>(i * 37 % 10'000)].activityLine = "Patch " + std::to_string(i);
        ops.rows.apply(patched);
    }).print("sidebar: one dashboard patch (list + sidebar)");

    testkit::SidebarFake bare;
    bare.rows.apply(rows);
    auto bareRows = rows;
    timed(200, [&](int i) {
        bareRows[static_cast<std::size_t>(i * 37 % 10'000)].activityLine = "Patch " + std::to_string(i);
        bare.rows.apply(bareRows);
    }).print("anchor: the session list's diff alone");
    return 0;
}

// The model menu's own work at 5, 1,000 and 10,000 models, on the GUI thread: a new list taken in
// (the menu's build, once per list), a change of current model with the menu closed (what a new
// session or a switch of session asks of it: the work of Ctrl+N), the menu opened (its rows in
// order, the current and recent models first) and one keystroke in its field. The anchor: copying
// the list's ids once. The whole program's Ctrl+N and menu by real keys are bench/model-menu's.
#include "Figures.hpp"
#include "UI/Session/Desk/ModelMenuList.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

volatile std::size_t sink = 0;

std::vector<ModelChoice> served(std::size_t count, int generation) {
    std::vector<ModelChoice> choices;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id =
            "org/Model-" + std::to_string(i) + "-" + std::to_string(generation) + ":Q4_K_M";
        choices.push_back({.id = id, .title = id});
    }
    return choices;
}

template <typename Work> double medianMicroseconds(int runs, Work work) {
    std::vector<Stopwatch::duration> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Stopwatch::now();
        work(i);
        times.push_back(Stopwatch::now() - start);
    }
    return percentileMicroseconds(times, 0.5);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication qt(argc, argv);
    std::printf("%8s %12s %14s %14s %14s %14s\n", "models", "anchor (us)", "build (us)", "Ctrl+N (us)",
                "open (us)", "keystroke (us)");
    for (const std::size_t count : {std::size_t(5), std::size_t(1000), std::size_t(10000)}) {
        const int runs = count > 1000 ? 20 : 200;
        std::vector<std::vector<ModelChoice>> lists;
        for (int i = 0; i < runs; ++i) {
            lists.push_back(served(count, i));
        }
        const double anchor = medianMicroseconds(runs, [&](int i) {
            std::vector<std::string> ids;
            ids.reserve(count);
            for (const ModelChoice& choice : lists[static_cast<std::size_t>(i)]) {
                ids.push_back(choice.id);
            }
            sink = sink + ids.size();
        });
        ModelMenuList menu;
        menu.setRecentIds([&] { return std::vector<std::string>{lists.back()[count / 2].id}; });
        const double build =
            medianMicroseconds(runs, [&](int i) { menu.setChoices(lists[static_cast<std::size_t>(i)], {}); });
        const std::vector<ModelChoice>& held = lists.back();
        const double ctrlN = medianMicroseconds(runs * 10, [&](int i) {
            menu.setCurrent(held[static_cast<std::size_t>(i) % count].id, false);
            sink = sink + (menu.find(held[static_cast<std::size_t>(i) % count].id) != nullptr);
        });
        const double open = medianMicroseconds(runs, [&](int) {
            menu.setOpen(true);
            sink = sink + static_cast<std::size_t>(menu.rowCount());
            menu.setOpen(false);
        });
        menu.setOpen(true);
        const double keystroke = medianMicroseconds(runs, [&](int i) {
            menu.setFilterText(i % 2 ? QStringLiteral("model-12") : QStringLiteral("model-1"));
            sink = sink + static_cast<std::size_t>(menu.rowCount());
        });
        std::printf("%8zu %12.1f %14.1f %14.2f %14.1f %14.1f\n", count, anchor, build, ctrlN, open,
                    keystroke);
    }
    return 0;
}

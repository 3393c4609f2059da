// Figures of the inspector's rules section following a change of the shown session: from the new
// session and folder being set to its rules list and its cached summary on screen, alternating
// between two workspaces 12 folders deep with 4 rules files on each walk (the global file and three
// project files). The GUI thread is a queue this program runs by hand, so its longest block is
// measured apart from the worker's file reads. Anchor: discoverAgentsFiles alone on that tree.
#include "Figures.hpp"
#include "Support/Executor.hpp"
#include "TimedQueue.hpp"
#include "UI/Inspector/RulesSectionModel.hpp"
#include "UI/Inspector/RulesSummaryCache.hpp"
#include "support/TempDir.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <fstream>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

// The switches that are counted; the loop in main runs 20 more before them as a warm-up.
constexpr int switches = 400;
constexpr int depth = 12;

// Makes the missing folders first, so callers can name a file at any depth. The stream is a
// temporary that closes at the end of its statement, so the text is on file when write returns.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string rules(int lines) {
    std::string text = "# Rules\n\n";
    for (int i = 0; i < lines; ++i) {
        text += "- Rule " + std::to_string(i) + ": keep the build green and the diff small.\n";
    }
    return text;
}

// A workspace `depth` folders below `top`, with rules files at depth 3, 8 and in the workspace.
std::filesystem::path makeTree(const std::filesystem::path& top) {
    // Goes down one folder per level and writes on the way: AGENTS.md at levels 3 and 12,
    // CLAUDE.md at level 8, so both file names are met on one walk. The path returned is the
    // deepest folder, level 12.
    std::filesystem::path folder = top;
    for (int level = 1; level <= depth; ++level) {
        folder /= "level" + std::to_string(level);
        if (level == 3 || level == 8 || level == depth) {
            write(folder / (level == 8 ? "CLAUDE.md" : "AGENTS.md"), rules(40));
        }
    }
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    testkit::TempDir dir;
    // The app's own folders lie in the temporary folder beside the two trees, so the global rules
    // file is the one written next and not the user's.
    const ZoriPaths paths(dir.path() / "zori", dir.path() / "support");
    write(paths.agentsFile(), rules(20));
    const std::vector<std::filesystem::path> workspaces{makeTree(dir.path() / "a"),
                                                        makeTree(dir.path() / "b")};
    const SystemPromptBuilder::Sources sources{paths, HostEnvironment{}, dir.path()};
    for (const std::filesystem::path& workspace : workspaces) {
        const AgentsFiles files = listedRulesFiles(paths, dir.path(), workspace);
        // The global file and the three of the tree make 4. Another count would mean the figures
        // describe a different walk, so the run stops before timing.
        if (files.size() != 4) {
            std::fprintf(stderr, "expected 4 rules files, found %zu\n", files.size());
            return 1;
        }
        // Stored under the hash of the very files the workspace lists, once per workspace, so that
        // a switch to either finds its summary in the cache.
        saveCachedRulesSummary(paths, "- Keep the build green.\n- Keep the diff small.",
                               rulesSummarySourceHash(files));
    }

    // runOne hands back the time of the task it ran, which is how a single block of the GUI thread
    // is measured.
    auto main = std::make_shared<TimedQueue>();
    // One worker thread, so file reads do not run side by side.
    auto workers = std::make_shared<ThreadPoolExecutor>(1);
    RulesSectionModel section;
    RulesSectionModel::Environment environment;
    environment.paths = paths;
    environment.stopRoot = dir.path();
    environment.main = main;
    environment.workers = workers;
    section.setEnvironment(environment);
    section.setActive(true);

    std::vector<Stopwatch::duration> toScreen;
    std::vector<Stopwatch::duration> guiBlocks;
    Stopwatch::duration longestBlock{};
    for (int i = 0; i < switches + 20; ++i) {
        const std::filesystem::path& workspace = workspaces[static_cast<std::size_t>(i % 2)];
        bool applied = false;
        // Connected before the session changes, so the signal cannot be missed. The lambda holds a
        // reference to this pass's applied, which is why the connection is dropped before the pass
        // ends.
        const auto connection =
            QObject::connect(&section, &RulesSectionModel::filesApplied, [&] { applied = true; });
        const auto start = Stopwatch::now();
        // The id is new on each pass and the workspace alternates, so both differ from the pass
        // before.
        section.setSessionId(QString::number(i));
        section.setWorkspacePath(QString::fromStdString(workspace.string()));
        // The setters run on this thread as well, so their time is the first candidate for the
        // longest block.
        Stopwatch::duration longest = Stopwatch::now() - start;
        while (!applied) {
            // Tasks are compared, not added: setters of 40 us followed by tasks of 15 and 70 us
            // give a longest block of 70 us, not 125.
            longest = std::max(longest, main->runOne());
        }
        // Runs from before the setters to the applied files, so it includes the worker's reads and
        // the wait for them.
        const auto took = Stopwatch::now() - start;
        QObject::disconnect(connection);
        // A sample counts only if the summary is there, complete, together with all 4 files; an
        // empty or still streaming one ends the run with an error.
        if (section.summary()->text().isEmpty() || section.summary()->streaming() ||
            section.agentsFiles().size() != 4) {
            std::fprintf(stderr, "switch %d: no cached summary on screen\n", i);
            return 1;
        }
        // Passes 0 to 19 are dropped and passes 20 to 419 kept, which leaves 400 samples. The
        // overall maximum skips the warm-up too.
        if (i >= 20) {
            toScreen.push_back(took);
            guiBlocks.push_back(longest);
            longestBlock = std::max(longestBlock, longest);
        }
    }

    // The anchor alternates between the same two workspaces but calls the discovery directly on
    // this thread, with no queue, worker or summary lookup in its time.
    std::vector<Stopwatch::duration> discoveries;
    for (int i = 0; i < switches; ++i) {
        const auto start = Stopwatch::now();
        const AgentsFiles files =
            SystemPromptBuilder::discoverAgentsFiles(sources, workspaces[static_cast<std::size_t>(i % 2)]);
        discoveries.push_back(Stopwatch::now() - start);
        if (files.size() != 4) {
            return 1;
        }
    }

    std::printf("Rules section, session switch to the rules list and cached summary on screen "
                "(%d folders deep, 4 rules files, %d switches)\n",
                depth, switches);
    std::printf("  to screen:            p50 %.1f us, p99 %.1f us\n", percentileMicroseconds(toScreen, 0.5),
                percentileMicroseconds(toScreen, 0.99));
    std::printf("  longest GUI block:    p50 %.1f us, p99 %.1f us, max %.1f us\n",
                percentileMicroseconds(guiBlocks, 0.5), percentileMicroseconds(guiBlocks, 0.99),
                microseconds(longestBlock));
    std::printf("  anchor, discoverAgentsFiles alone: p50 %.1f us, p99 %.1f us\n",
                percentileMicroseconds(discoveries, 0.5), percentileMicroseconds(discoveries, 0.99));
    return 0;
}

// Deleting 20 sessions at once and undoing it, in a temporary home with the real worker pool and a
// GUI thread this program drives: `AppModel::deleteSessions` to its status line, then
// `undoDeleteSessions` to its own (median of the rounds), against `mv` of the same 20 folders into a
// folder and back.
#include "HarnessFigures.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace kestrune;
using namespace kestrune::figures;
using namespace kestrune::testkit;

namespace {

constexpr int sessions = 20;
// An odd count gives the median a true middle: `percentile` takes index 0.5 * 14 = 7, the eighth
// of 15 sorted times.
constexpr int rounds = 15;

// Single quotes make the shell take spaces and `$` in a path literally; the path itself must hold
// no single quote.
std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    auto main = std::make_shared<ManualExecutor>();
    AppHarness app(drivenSetup(main));
    bootstrapApp(app, *main);
    const std::string workspace = (app.home.root() / "ws").string();
    std::filesystem::create_directories(workspace);
    // Filled in step, one entry per session: the ids drive the model, the folders the `mv` anchor.
    QStringList ids;
    std::vector<std::filesystem::path> folders;
    for (int i = 0; i < sessions; ++i) {
        const std::string id = app.core->sessions().createSession(workspace, "zori-4").info.id;
        ids.append(QString::fromStdString(id));
        folders.push_back(app.core->paths().sessionDirectory(workspace, id));
    }
    app.model->bootstrap();
    pumpUntil(*main, [&] { return app.model->rows()->count() == sessions; });

    // These texts are the only sign that an operation has finished, so they must match the model's
    // wording exactly, count included ("20 sessions deleted"). Delete and undo alternate, so the
    // status left by one cannot end the wait for the other.
    const QString deletedStatus = QStringLiteral("%1 sessions deleted").arg(sessions);
    const QString restoredStatus = QStringLiteral("%1 sessions restored").arg(sessions);
    std::vector<Stopwatch::duration> deletes;
    std::vector<Stopwatch::duration> undos;
    for (int round = 0; round < rounds; ++round) {
        auto start = Stopwatch::now();
        app.model->deleteSessions(ids);
        if (!pumpUntil(*main, [&] { return app.model->statusMessage() == deletedStatus; })) {
            std::fprintf(stderr, "the delete never finished: %s\n", qPrintable(app.model->statusMessage()));
            return 1;
        }
        deletes.push_back(Stopwatch::now() - start);
        start = Stopwatch::now();
        app.model->undoDeleteSessions();
        if (!pumpUntil(*main, [&] { return app.model->statusMessage() == restoredStatus; })) {
            std::fprintf(stderr, "the undo never finished: %s\n", qPrintable(app.model->statusMessage()));
            return 1;
        }
        // Taken before the wait below, so reopening the session is not counted as part of the
        // undo.
        undos.push_back(Stopwatch::now() - start);
        // Let the reopen of the session selected by the undo settle before the next round.
        pumpUntil(*main, [&] { return app.model->boundSession() != nullptr; });
    }

    const std::filesystem::path aside = app.home.root() / "aside";
    // `mv` with several sources needs its target to be an existing folder.
    std::filesystem::create_directories(aside);
    std::string away = "mv";
    std::string back = "mv";
    for (const auto& folder : folders) {
        away += " " + quoted(folder);
        // Names each folder where the first command will have put it, so `back` works only after
        // `away`.
        back += " " + quoted(aside / folder.filename());
    }
    away += " " + quoted(aside);
    // One parent serves for all folders because every session was created in the same workspace.
    back += " " + quoted(folders.front().parent_path());
    std::vector<Stopwatch::duration> moves;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Stopwatch::now();
        // Each round ends with the folders back in place, which the next round's `away` needs. The
        // time includes starting a shell and `mv` twice.
        if (std::system(away.c_str()) != 0 || std::system(back.c_str()) != 0) {
            std::fprintf(stderr, "mv failed\n");
            return 1;
        }
        moves.push_back(Stopwatch::now() - start);
    }

    // "together" adds the two medians; it is not the median of each round's sum.
    std::printf("delete %d sessions: median %.2f ms; undo: median %.2f ms; together %.2f ms; "
                "mv of the same folders away and back: median %.2f ms\n",
                sessions, percentileMilliseconds(deletes, 0.5), percentileMilliseconds(undos, 0.5),
                percentileMilliseconds(deletes, 0.5) + percentileMilliseconds(undos, 0.5),
                percentileMilliseconds(moves, 0.5));
    return 0;
}

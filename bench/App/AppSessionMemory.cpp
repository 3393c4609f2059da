// Resident memory of the real application showing one long stored session, against a blank Qt Quick
// window of the same size in the same kind of process:
//   AppSessionMemory seed <agent home> <turns>   writes one stored session of <turns> turns, each a
//                                                prompt, four thinking and tool rounds and a 6 KB
//                                                markdown answer
//   AppSessionMemory session                     opens the agent home the environment names, shows its
//                                                one session, then scrolls it from top to bottom a
//                                                screen at a time
//   AppSessionMemory blank                       a blank window, shown and drawn
// Each run prints, in KiB: the memory once the window drew (rss_painted_kib), the highest sample
// taken while scrolling (rss_peak_kib), the memory at the end (rss_end_kib), and how much the later
// half of the scroll added over its first half (rss_late_growth_kib); and the rows the scrollback
// showed (cards: a published session carries its newest cards only, so fewer than the turns make).
#include "App/AppProgram.hpp"
#include "Figures.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "ProgramApplication.hpp"
#include "Storage/SessionStore.hpp"
#include "UI/Session/Screen/FoldedScrollbackModel.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

constexpr int windowWidth = 1280;
constexpr int windowHeight = 840;

// About 6 KB of what answers hold: headings, prose with inline marks, a list, code and a table.
std::string answerText(int turn) {
    const std::string n = std::to_string(turn);
    std::string text = "## Findings for step " + n + "\n\n";
    for (int part = 0; part < 4; ++part) {
        text += "The parser reads **each record** once and keeps the `offset` of its start, so a "
                "later pass can return to it without reading the file again. The cost is one "
                "integer per record, which is small against the *text* it points at; see "
                "[the notes](https://example.com/notes) for the measurements of round " +
                n + ".\n\n";
        text += "- read the header and check its version\n- collect the offsets of every record\n"
                "- hand the offsets to the second pass, which decodes only what is asked for\n\n";
        text += "```cpp\nstd::vector<std::size_t> offsets;\nfor (std::size_t at = 0; at < size; at = "
                "next(at)) {\n"
                "    offsets.push_back(at);\n}\nreturn offsets;\n```\n\n";
        text += "| Pass | Time (ms) | Memory (MB) | Notes |\n|---|---:|---:|---|\n"
                "| first | 12.5 | 3.1 | offsets only |\n| second | 40.2 | 18.7 | decodes on demand |\n"
                "| both | 52.7 | 21.8 | against 96.0 before |\n\n";
        text += "A longer paragraph follows, to make the answer wrap over several lines at the "
                "window's width: the records are read in the order they were written, the offsets "
                "are kept in a vector that grows by doubling, and the second pass seeks to each one "
                "it needs. Nothing is decoded twice, and nothing is kept that the caller did not ask "
                "for, which keeps the peak memory close to the size of the offsets themselves.\n\n";
    }
    return text;
}

int seed(const std::filesystem::path& home, int turns) {
    SessionStore store([] { return std::string("zori-4.6"); }, ZoriPaths(home, home / "support"));
    const std::string cwd = (home / "project").string();
    std::filesystem::create_directories(cwd);
    SessionSummary summary = store.createSession(cwd, "zori-4.6");
    summary.generatedTitle = "A long session";
    store.saveSummary(summary);
    std::vector<ConversationMessage> messages;
    for (int turn = 0; turn < turns; ++turn) {
        const std::string n = std::to_string(turn);
        messages.push_back(
            {.role = MessageRole::user, .content = "Look at the parser's figures, round " + n});
        for (int round = 0; round < 4; ++round) {
            const std::string call = "call-" + n + "-" + std::to_string(round);
            messages.push_back({.role = MessageRole::assistant,
                                .content = "",
                                .toolCalls = {{call, "read_file", R"({"path":"src/parser.cpp"})"}},
                                .thinking = "Read the parser, then compare the two passes."});
            messages.push_back({.role = MessageRole::tool,
                                .content = "int parse();\nint decode();\n// " + call,
                                .toolCallId = call});
        }
        messages.push_back({.role = MessageRole::assistant, .content = answerText(turn)});
    }
    store.rewriteHistory(messages, summary.info.id, cwd);
    std::printf("%d turns in %s\n", turns, home.c_str());
    return 0;
}

// Samples the resident memory while stepping through `steps`, one per `interval` ms, then calls
// `done` with the samples.
class Sampler {
  public:
    void run(int steps, int interval, std::function<void(int)> step, std::function<void()> done) {
        steps_ = steps;
        step_ = std::move(step);
        done_ = std::move(done);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(interval);
    }
    std::vector<long> samples;

  private:
    void tick() {
        samples.push_back(figures::residentKiB());
        if (at_ == steps_) {
            timer_.stop();
            done_();
            return;
        }
        step_(at_++);
    }
    QTimer timer_;
    int steps_ = 0;
    int at_ = 0;
    std::function<void(int)> step_;
    std::function<void()> done_;
};

void report(long painted, const std::vector<long>& samples, int cards) {
    const long peak =
        std::max(painted, samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end()));
    const long end = samples.empty() ? painted : samples.back();
    const long middle = samples.empty() ? painted : samples[samples.size() / 2];
    std::printf("rss_painted_kib %ld\nrss_peak_kib %ld\nrss_end_kib %ld\nrss_late_growth_kib %ld\ncards %d\n",
                painted, peak, end, end - middle, cards);
    std::fflush(stdout);
}

// Runs `check` every 50 ms until it holds (then `then`) or `limitMs` passes (then exits with 1).
void waitFor(std::function<bool()> check, int limitMs, std::function<void()> then) {
    auto* timer = new QTimer(qApp);
    auto* clock = new QElapsedTimer();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (check()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            then();
        } else if (clock->elapsed() > limitMs) {
            std::fprintf(stderr, "timed out\n");
            QCoreApplication::exit(1);
        }
    });
    timer->start(50);
}

// Lets the window draw and the work it started settle.
void afterSettling(std::function<void()> then) {
    QTimer::singleShot(3000, qApp, std::move(then));
}

int blank(QGuiApplication& app) {
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent blankItem(view.engine());
    blankItem.setData("import QtQuick\nItem {}\n", QUrl());
    view.setContent(QUrl(), &blankItem, blankItem.create());
    view.resize(windowWidth, windowHeight);
    view.show();
    Sampler sampler;
    long painted = 0;
    afterSettling([&] {
        painted = figures::residentKiB();
        sampler.run(
            20, 50, [&](int) { view.update(); },
            [&] {
                report(painted, sampler.samples, 0);
                QCoreApplication::quit();
            });
    });
    return app.exec();
}

int session(QGuiApplication& app) {
    auto program = AppProgram::start(&app);
    QQuickWindow* window =
        program ? figures::shownMainWindow(*program, {windowWidth, windowHeight}) : nullptr;
    if (!window) {
        return 1;
    }
    AppModel& model = program->model();
    auto screen = [&]() -> SessionScreenModel* {
        auto* item = window->findChild<QQuickItem*>(QStringLiteral("sessionScreen"));
        return item ? item->property("screen").value<SessionScreenModel*>() : nullptr;
    };
    Sampler sampler;
    long painted = 0;
    QQuickItem* list = nullptr;
    auto scroll = [&] {
        painted = figures::residentKiB();
        list = window->findChild<QQuickItem*>(QStringLiteral("scrollbackList"));
        // As a hand holding the scroll bar: the screen stops following the end while it is held.
        screen()->phaseChanged(1);
        screen()->userNudged();
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        // A screen at a time until the end, then a few more samples at rest.
        sampler.run(
            4000, 40,
            [&, rest = 0](int) mutable {
                if (!list->property("atYEnd").toBool()) {
                    list->setProperty("contentY", list->property("contentY").toReal() + list->height() * 0.9);
                    QMetaObject::invokeMethod(list, "returnToBounds");
                } else if (++rest == 25) {
                    screen()->phaseChanged(0);
                    report(painted, sampler.samples, screen()->folded()->rowCount());
                    std::printf("reached_end 1\n");
                    QCoreApplication::quit();
                }
            },
            [&] {
                report(painted, sampler.samples, screen()->folded()->rowCount());
                std::printf("reached_end 0\n");
                QCoreApplication::quit();
            });
    };
    waitFor([&] { return model.isReady() && model.rows()->rowCount() > 0; }, 60000,
            [&] {
                QAbstractItemModel* rows = model.rows();
                model.selectSession(rows->index(0, 0).data(rows->roleNames().key("id", -1)).toString());
                waitFor([&] { return screen() && screen()->folded()->rowCount() > 0; }, 60000,
                        [&] { afterSettling(scroll); });
            });
    return app.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "seed" && argc == 4) {
        return seed(argv[2], std::stoi(argv[3]));
    }
    if (mode != "session" && mode != "blank") {
        std::fprintf(stderr, "usage: AppSessionMemory seed <agent home> <turns> | session | blank\n");
        return 2;
    }
    using figures::StartAs;
    figures::ProgramApplication app(argc, argv, mode == "session" ? StartAs::program : StartAs::anchor);
    return mode == "blank" ? blank(app) : session(app);
}

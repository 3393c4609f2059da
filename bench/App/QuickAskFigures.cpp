// Figures of a Quick Ask answer on the GUI thread: a 100 KB answer arriving in 10,000 deltas, with
// the GUI thread as a queue this program runs by hand, so only its own work is timed:
//   - one delta at a time (the model's pace: every delta has its own drain), time per drain, p50 and
//     p99, against appending the same delta to a QString;
//   - all deltas at once (a GUI thread that falls behind), total GUI time per delta, merged drains.
#include "Figures.hpp"
#include "TimedQueue.hpp"
#include "UI/Inspector/QuickAskSession.hpp"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

constexpr int deltaCount = 10'000;
const std::string delta = "word word\n"; // 10 bytes: 100 KB in all

struct Run {
    std::vector<Stopwatch::duration> drains;
    Stopwatch::duration total{};
};

// One answer of `deltaCount` deltas; with `lockStep` each delta waits until the GUI thread showed
// the one before.
Run answer(bool lockStep) {
    auto main = std::make_shared<TimedQueue>();
    std::atomic<int> shown{0};
    std::thread producer;
    QuickAskSession session;
    QuickAskSession::Environment environment;
    environment.main = main;
    environment.route.config = [] { return ZoriConfig{}; };
    environment.route.defaultModelId = [] { return std::string("bench"); };
    environment.route.stream = [&](SampleRequest, InferenceProviderKind) {
        auto [stream, continuation] = makeStream<SampleEvent>();
        producer = std::thread([continuation, lockStep, &shown] {
            for (int i = 0; i < deltaCount; ++i) {
                continuation->yield(SampleEvent::textDelta(delta));
                while (lockStep && shown.load() <= i) {
                    std::this_thread::yield();
                }
            }
            continuation->finish();
        });
        return std::move(stream);
    };
    session.setEnvironment(environment);
    session.setDraft(QStringLiteral("time it"));
    session.send();

    Run run;
    const auto& answerText = session.messages()->messages().back().text;
    while (session.isStreaming()) {
        const qsizetype before = answerText.size();
        const auto took = main->runOne();
        run.total += took;
        if (answerText.size() != before) {
            run.drains.push_back(took);
            shown.store(static_cast<int>(answerText.size() / static_cast<qsizetype>(delta.size())));
        }
    }
    producer.join();
    if (answerText.size() != static_cast<qsizetype>(deltaCount * delta.size())) {
        std::fprintf(stderr, "short answer: %lld\n", static_cast<long long>(answerText.size()));
    }
    return run;
}

// Appending the same deltas to a QString, each converted from UTF-8 as the drain does.
std::vector<Stopwatch::duration> anchor() {
    std::vector<Stopwatch::duration> appends;
    QString text;
    for (int i = 0; i < deltaCount; ++i) {
        const auto start = Stopwatch::now();
        text += QString::fromStdString(delta);
        appends.push_back(Stopwatch::now() - start);
    }
    return appends;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    answer(true); // warm-up
    const Run paced = answer(true);
    const Run burst = answer(false);
    const auto appends = anchor();
    Stopwatch::duration appendTotal{};
    for (auto took : appends) {
        appendTotal += took;
    }
    std::printf("Quick Ask, 100 KB in %d deltas, GUI-thread time\n", deltaCount);
    std::printf("  one delta per drain:  %zu drains, p50 %.2f us, p99 %.2f us, mean %.2f us per delta\n",
                paced.drains.size(), percentileMicroseconds(paced.drains, 0.5),
                percentileMicroseconds(paced.drains, 0.99), microseconds(paced.total) / deltaCount);
    std::printf("  all at once:          %zu drains, %.2f us per delta, %.2f ms in all\n",
                burst.drains.size(), microseconds(burst.total) / deltaCount, milliseconds(burst.total));
    std::printf("  anchor, QString append: p50 %.3f us, p99 %.3f us, mean %.3f us per delta\n",
                percentileMicroseconds(appends, 0.5), percentileMicroseconds(appends, 0.99),
                microseconds(appendTotal) / deltaCount);
    return 0;
}

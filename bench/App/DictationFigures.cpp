// Figures of dictation against a fake of the speech-to-text service on loopback over TLS, with the
// real capture and client and a scripted microphone:
//   - time from the finish (the microphone button) to the committed text, against the anchor: from
//     the finish to the moment the fake sends its "transcript.done";
//   - time from the start to listening (token, opening, TLS, "transcript.created").
#include "App/FakeSttServer.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/ScriptedVoiceDevices.hpp"
#include "Figures.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Session/Voice/VoiceCapture.hpp"
#include "UI/Session/Voice/ZoriSttSession.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

using namespace kestrune;
using namespace kestrune::figures;
using namespace kestrune::testkit;

namespace {

// Runs the event loop until `done` holds; false after 10 s.
bool spinUntil(const std::function<bool()>& done) {
    const auto deadline = Stopwatch::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Stopwatch::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    FakeSttServer server;
    server.transcript = "move the send button into the composer bar";
    QObject receiver;
    auto log = std::make_shared<VoiceDeviceLog>();
    auto mic = std::make_shared<ScriptedMicrophone>(log);
    auto permissions = std::make_shared<ScriptedPermissions>();
    VoiceCapture::Environment environment;
    environment.main = std::make_shared<QtMainExecutor>(&receiver);
    environment.workers = std::make_shared<ThreadPoolExecutor>(2);
    environment.clock = systemClock();
    environment.devices = {mic, std::make_shared<ScriptedRoute>(log),
                           std::make_shared<ScriptedRecognizer>(log)};
    environment.permissions = permissions;
    environment.connect = ZoriSttSession::connector({environment.clock, {server.authority()}});
    environment.locale = "en-us";
    auto capture = VoiceCapture::make(std::move(environment));
    capture->configure({voiceCredentials(std::make_shared<ScriptedAuth>()), server.base(), false});

    std::vector<Stopwatch::duration> starts, commits, anchors;
    constexpr int rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        const auto started = Stopwatch::now();
        capture->start();
        permissions->answer(true);
        if (!spinUntil([&] { return mic->pending != nullptr; })) {
            std::fprintf(stderr, "no connection in round %d\n", round);
            return 1;
        }
        mic->answer();
        spinUntil([&] { return capture->phase() == ComposerVoiceCapture::Phase::listening; });
        starts.push_back(Stopwatch::now() - started);
        server.say(R"({"type":"transcript.partial","text":"move the send button","is_final":true})");
        spinUntil([&] { return !capture->interimText().isEmpty(); });

        const std::uint64_t token = capture->commitToken();
        const int saidBefore = server.texts.size();
        const auto finished = Stopwatch::now();
        capture->finish();
        // The fake answers "audio.done" inside its handler; the frame's arrival there is the anchor.
        spinUntil([&] { return server.texts.size() > saidBefore; });
        anchors.push_back(Stopwatch::now() - finished);
        spinUntil([&] { return capture->commitToken() != token; });
        commits.push_back(Stopwatch::now() - finished);
        if (capture->committedText() != server.transcript) {
            std::fprintf(stderr, "committed \"%s\"\n", qPrintable(capture->committedText()));
            return 1;
        }
        capture->clearCommittedText();
    }
    std::printf("dictation on loopback, %d rounds (median / p90):\n", rounds);
    std::printf("  start to listening            %8.2f / %8.2f ms\n", percentileMilliseconds(starts, 0.5),
                percentileMilliseconds(starts, 0.9));
    std::printf("  finish to committed text      %8.2f / %8.2f ms\n", percentileMilliseconds(commits, 0.5),
                percentileMilliseconds(commits, 0.9));
    std::printf("  anchor: finish to the fake's transcript.done %8.2f / %8.2f ms\n",
                percentileMilliseconds(anchors, 0.5), percentileMilliseconds(anchors, 0.9));
    return 0;
}

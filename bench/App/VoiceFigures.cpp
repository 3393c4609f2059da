// Figures of dictation's audio path:
// - audio-thread time per 1024-frame microphone buffer (the device's bytes cut and scaled, then the
//   bridge: converted and posted in zori mode, mixed and posted in local mode), against the 21.3 ms of
//   audio such a buffer holds at 48 kHz;
// - microphone press to listening with pocketsphinx (the recogniser's start and the microphone's, side
//   by side, on a PulseAudio pipe source of the bench's own), cold and warm, against `ps_init` alone;
// - resident memory with the recogniser loaded, against without.
#include "App/PulsePipeSource.hpp"
#include "Figures.hpp"
#include "Platform/Speech/LocalRecognizer.hpp"
#include "UI/Session/Voice/AudioFrameSlicer.hpp"
#include "UI/Session/Voice/PocketsphinxSpeechRecognizer.hpp"
#include "UI/Session/Voice/QtMicrophoneEngine.hpp"
#include "UI/Session/Voice/SpeechAudioBridge.hpp"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

constexpr double bufferMilliseconds = 1024.0 / 48000.0 * 1000.0;

// Completes every send at once, as a fast network would.
struct InstantSink : SttAudioSink {
    void sendAudio(std::string, std::function<void(bool)> done) override { done(true); }
};

template <typename Append>
std::vector<Stopwatch::duration> timeBuffers(AudioFrameSlicer::SampleFormat format, const Append& append) {
    constexpr int rounds = 4000;
    const std::size_t sampleBytes = format == AudioFrameSlicer::SampleFormat::float32 ? 4 : 2;
    std::vector<char> bytes(1024 * 2 * sampleBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 37) & 0x3f);
    }
    AudioFrameSlicer slicer(format, 2, 48000);
    std::vector<Stopwatch::duration> times;
    times.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        const auto start = Stopwatch::now();
        slicer.push(bytes.data(), bytes.size(), append);
        times.push_back(Stopwatch::now() - start);
        if (i % 64 == 0) {
            // Lets the send queue and the recogniser's thread keep up, as 21 ms between buffers would.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return times;
}

void printBufferFigure(const char* what, const std::vector<Stopwatch::duration>& times) {
    const double p50 = percentileMicroseconds(times, 0.5);
    const double p99 = percentileMicroseconds(times, 0.99);
    std::printf("%-44s p50 %7.2f us, p99 %7.2f us (%.3f%% of the %.1f ms it holds)\n", what, p50, p99,
                p99 / 10.0 / bufferMilliseconds, bufferMilliseconds);
}

// Starts the recogniser and the microphone side by side; the time until both answered.
Stopwatch::duration pressToListening(PocketsphinxSpeechRecognizer& recognizer,
                                     QtMicrophoneEngine* microphone) {
    std::promise<void> recognizerStarted;
    std::promise<void> microphoneStarted;
    const auto start = Stopwatch::now();
    recognizer.start("en_US.UTF-8", {}, [&](const std::string&) { recognizerStarted.set_value(); });
    if (microphone) {
        microphone->start([](const AudioBuffer&) {}, [] {},
                          [&](MicrophoneEngine::Started) { microphoneStarted.set_value(); });
    } else {
        microphoneStarted.set_value();
    }
    recognizerStarted.get_future().wait();
    microphoneStarted.get_future().wait();
    const auto took = Stopwatch::now() - start;
    recognizer.cancel();
    if (microphone) {
        std::promise<void> stopped;
        microphone->stop([&] { stopped.set_value(); });
        stopped.get_future().wait();
    }
    return took;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const auto model = findSpeechModel(installedSpeechModels(), "en_US.UTF-8");
    if (!model) {
        std::fprintf(stderr, "pocketsphinx-en-us is not installed\n");
        return 1;
    }

    // Memory first, before anything else has loaded a model into this process.
    {
        const long without = residentKiB();
        PocketsphinxSpeechRecognizer recognizer;
        pressToListening(recognizer, nullptr);
        const long with = residentKiB();
        std::printf("resident memory without the recogniser (anchor): %6.1f MiB\n", without / 1024.0);
        std::printf("resident memory with the recogniser loaded:      %6.1f MiB (+%.1f MiB)\n", with / 1024.0,
                    (with - without) / 1024.0);
    }

    {
        SpeechAudioBridge zori;
        zori.attachZori(std::make_shared<InstantSink>());
        auto recognizer = std::make_shared<PocketsphinxSpeechRecognizer>();
        SpeechAudioBridge local;
        local.attachLocal(recognizer);
        std::printf("audio-thread time per buffer, 48 kHz stereo (anchor: %.1f ms of audio):\n",
                    bufferMilliseconds);
        printBufferFigure("  16-bit device, zori (cut, scale, convert, post)",
                          timeBuffers(AudioFrameSlicer::SampleFormat::int16,
                                      [&](const AudioBuffer& buffer) { zori.append(buffer); }));
        printBufferFigure("  float device, zori (cut, convert, post)",
                          timeBuffers(AudioFrameSlicer::SampleFormat::float32,
                                      [&](const AudioBuffer& buffer) { zori.append(buffer); }));
        printBufferFigure("  float device, local (cut, mix, post)",
                          timeBuffers(AudioFrameSlicer::SampleFormat::float32,
                                      [&](const AudioBuffer& buffer) { local.append(buffer); }));
    }

    testkit::PulsePipeSource pulse("float32le", 48000, 2);
    std::unique_ptr<QtMicrophoneEngine> microphone;
    if (pulse.failure().empty()) {
        microphone = std::make_unique<QtMicrophoneEngine>();
    } else {
        std::printf("(no microphone: %s; the press times the recogniser alone)\n", pulse.failure().c_str());
    }
    std::vector<Stopwatch::duration> anchor;
    std::vector<Stopwatch::duration> cold;
    std::vector<Stopwatch::duration> warm;
    for (int round = 0; round < 3; ++round) {
        const auto start = Stopwatch::now();
        LocalRecognizer alone(*model);
        anchor.push_back(Stopwatch::now() - start);
        PocketsphinxSpeechRecognizer recognizer;
        cold.push_back(pressToListening(recognizer, microphone.get()));
        for (int press = 0; press < 5; ++press) {
            warm.push_back(pressToListening(recognizer, microphone.get()));
        }
    }
    const double anchor50 = percentileMilliseconds(anchor, 0.5);
    std::printf("ps_init alone (anchor):                         p50 %7.1f ms\n", anchor50);
    std::printf("press to listening, first press (model loads):  p50 %7.1f ms (%.2fx the anchor)\n",
                percentileMilliseconds(cold, 0.5), percentileMilliseconds(cold, 0.5) / anchor50);
    std::printf(
        "press to listening, later presses:              p50 %7.1f ms, p99 %7.1f ms (%.3fx the anchor)\n",
        percentileMilliseconds(warm, 0.5), percentileMilliseconds(warm, 0.99),
        percentileMilliseconds(warm, 0.5) / anchor50);
    return 0;
}

// The microphone through a real QAudioSource: a PulseAudio server of the test's own whose default
// input is a pipe the test speaks into (flite's voice), heard by the local recogniser through the
// audio bridge through the program's microphone, loaded from its plugin at this first start; a device
// removed mid-capture, and then no device at all.
#include "AppTestRegistry.hpp"
#include "PulsePipeSource.hpp"
#include "UI/Session/Voice/LoadedMicrophoneEngine.hpp"
#include "UI/Session/Voice/PocketsphinxSpeechRecognizer.hpp"
#include "UI/Session/Voice/QtMicrophoneEngine.hpp"
#include "UI/Session/Voice/SpeechAudioBridge.hpp"
#include "support/SpokenAudio.hpp"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

constexpr int pipeRate = 48000;
constexpr int pipeChannels = 2;

// Answers from other threads, read on the test's.
template <typename T> struct Answer {
    std::mutex mutex;
    std::optional<T> value;
    void set(T v) {
        std::lock_guard lock(mutex);
        value = std::move(v);
    }
    std::optional<T> get() {
        std::lock_guard lock(mutex);
        return value;
    }
};

} // namespace

class VoiceMicrophoneTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        pulse_ = std::make_unique<PulsePipeSource>("float32le", pipeRate, pipeChannels);
        if (!pulse_->failure().empty()) {
            QSKIP(pulse_->failure().c_str());
        }
    }

    void hearsSpokenWordsThroughTheMicrophone() {
        const auto spoken = speakWithFlite(spokenPhrase);
        if (!spoken) {
            QSKIP("flite is not installed");
        }
        auto recognizer = std::make_shared<PocketsphinxSpeechRecognizer>();
        SpeechAudioBridge bridge;
        bridge.attachLocal(recognizer);
        Answer<std::string> started;
        Answer<std::string> finished;
        recognizer->start("en_US.UTF-8", {{}, [&](const std::string& text) { finished.set(text); }, {}},
                          [&](const std::string& message) { started.set(message); });
        QTRY_VERIFY_WITH_TIMEOUT(started.get().has_value(), 30000);
        QCOMPARE(*started.get(), std::string());

        LoadedMicrophoneEngine microphone;
        Answer<MicrophoneEngine::Started> opened;
        std::atomic<long> framesHeard = 0;
        microphone.start(
            [&](const AudioBuffer& buffer) {
                framesHeard += buffer.frameCount;
                bridge.append(buffer);
            },
            [] {}, [&](MicrophoneEngine::Started result) { opened.set(result); });
        QTRY_VERIFY_WITH_TIMEOUT(opened.get().has_value(), 10000);
        QCOMPARE(opened.get()->error, MicrophoneEngine::StartError::none);
        QCOMPARE(opened.get()->sampleRate, double(pipeRate));
        QCOMPARE(opened.get()->channelCount, pipeChannels);

        // The phrase, then a second of silence, at about four times the speed of speech.
        std::vector<float> frames = floatFrames(*spoken, pipeRate / 16000, pipeChannels);
        frames.resize(frames.size() + pipeRate * pipeChannels, 0.0f);
        std::thread speaker([&] {
            for (std::size_t at = 0; at < frames.size(); at += 4096 * pipeChannels) {
                const std::size_t count = std::min<std::size_t>(4096 * pipeChannels, frames.size() - at);
                pulse_->write(frames.data() + at, count * sizeof(float));
                std::this_thread::sleep_for(20ms);
            }
        });
        speaker.join();
        const long written = static_cast<long>(frames.size() / pipeChannels);
        QTRY_VERIFY_WITH_TIMEOUT(framesHeard >= written - 4 * QtMicrophoneEngine::framesPerBuffer, 10000);

        std::atomic<bool> stopped = false;
        microphone.stop([&] { stopped = true; });
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 5000);
        recognizer->finish();
        QTRY_VERIFY_WITH_TIMEOUT(finished.get().has_value(), 30000);
        const std::string text = *finished.get();
        QVERIFY2(wordErrors(spokenPhrase, text) <= 2, text.c_str());
    }

    // A removed device sends nothing more; the capture counts it as lost once no buffer has come
    // for two seconds, in virtual time, and only then. The next start finds no input at all.
    void reportsARemovedDeviceAsLostAndThenNoInput() {
        auto clock = std::make_shared<VirtualClock>();
        QtMicrophoneEngine microphone(clock);
        Answer<MicrophoneEngine::Started> opened;
        std::atomic<int> buffers = 0;
        std::atomic<int> lost = 0;
        microphone.start([&](const AudioBuffer&) { ++buffers; }, [&] { ++lost; },
                         [&](MicrophoneEngine::Started result) { opened.set(result); });
        QTRY_VERIFY_WITH_TIMEOUT(opened.get().has_value(), 10000);
        QCOMPARE(opened.get()->error, MicrophoneEngine::StartError::none);
        const std::vector<float> hum(QtMicrophoneEngine::framesPerBuffer * pipeChannels * 4, 0.1f);
        // Buffers 1.5 s apart keep the capture alive.
        for (int round = 1; round <= 3; ++round) {
            pulse_->write(hum.data(), hum.size() * sizeof(float));
            QTRY_VERIFY_WITH_TIMEOUT(buffers >= 4 * round, 10000);
            clock->advance(1500ms);
        }
        QCOMPARE(lost.load(), 0);

        QCOMPARE(QProcess::execute(QStringLiteral("pactl"),
                                   {QStringLiteral("unload-module"), QStringLiteral("module-pipe-source")}),
                 0);
        QTest::qWait(300);
        clock->advance(400ms);
        QCOMPARE(lost.load(), 0);
        clock->advance(400ms);
        QCOMPARE(lost.load(), 1);
        clock->advance(5000ms);
        QCOMPARE(lost.load(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::defaultAudioInput().isNull(), 5000);
        Answer<MicrophoneEngine::Started> again;
        microphone.start([](const AudioBuffer&) {}, [] {},
                         [&](MicrophoneEngine::Started result) { again.set(result); });
        QTRY_VERIFY_WITH_TIMEOUT(again.get().has_value(), 10000);
        QCOMPARE(again.get()->error, MicrophoneEngine::StartError::noInputDevice);
        QCOMPARE(again.get()->message,
                 std::string("No microphone input. Check system settings → Sound → Input."));
    }

  private:
    std::unique_ptr<PulsePipeSource> pulse_;
};

KESTRUNE_APP_TEST_GUILESS_MAIN(tst_voicemicrophone, VoiceMicrophoneTest)
#include "tst_voicemicrophone.moc"

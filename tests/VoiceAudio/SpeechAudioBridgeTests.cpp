#include "UI/Session/Voice/SpeechAudioBridge.hpp"
#include "VoiceAudioFakes.hpp"
#include "support/RealTime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// One microphone buffer of 1024 frames at 48 kHz whose every sample is `value`.
struct Buffer {
    explicit Buffer(float value, int channels = 1, double rate = 48000)
        : samples(static_cast<std::size_t>(1024 * channels), value), channels(channels), rate(rate) {}
    AudioBuffer view() const { return AudioBuffer{samples.data(), 1024, channels, rate}; }
    std::vector<float> samples;
    int channels;
    double rate;
};

// Buffer n carries n / 1000, so a chunk tells which buffer it came from.
float mark(int n) {
    return static_cast<float>(n) / 1000.0f;
}
int markOf(const std::string& chunk) {
    return static_cast<int>(std::lround(firstSample(chunk) / 32.767));
}

std::vector<int> marksOf(const std::vector<std::string>& chunks) {
    std::vector<int> marks;
    for (const std::string& chunk : chunks) {
        marks.push_back(markOf(chunk));
    }
    return marks;
}

struct ManualBridge {
    std::shared_ptr<ManualExecutor> sendQueue = std::make_shared<ManualExecutor>();
    SpeechAudioBridge bridge{sendQueue};
    std::shared_ptr<HeldSink> sink = std::make_shared<HeldSink>();

    void append(int n) { bridge.append(Buffer(mark(n)).view()); }
    // Completes sends until none is left, running the send queue in between.
    void drain(bool sent = true) {
        sendQueue->runPending();
        while (sink->complete(sent)) {
            sendQueue->runPending();
        }
    }
};

} // namespace

TEST(SpeechAudioBridge, KeepsTheNewest49ChunksWhileASendIsOutAndSendsOneAtATimeInOrder) {
    ManualBridge t;
    t.bridge.attachZori(t.sink);
    for (int n = 0; n < 60; ++n) {
        t.append(n);
    }
    t.drain();
    // Buffer 0 went out at once; 1 to 10 made room for 50 to 59.
    std::vector<int> expected = {0};
    for (int n = 11; n < 60; ++n) {
        expected.push_back(n);
    }
    EXPECT_EQ(marksOf(t.sink->received()), expected);
    EXPECT_EQ(t.sink->mostWaiting(), 1u);
}

TEST(SpeechAudioBridge, MixesChannelsAndConvertsTo16kHz) {
    struct Case {
        std::vector<float> frame;
        double rate;
        std::size_t samples;
        std::int16_t value;
    };
    const std::vector<Case> cases = {
        {{0.5f, -0.25f}, 48000, 341, 4095},
        {{0.5f}, 48000, 341, 16383},
        {{0.2f, 0.2f, 0.2f, 0.2f}, 44100, 371, 6553},
        {{-1.0f}, 8000, 2048, -32767},
    };
    for (const Case& c : cases) {
        ManualBridge t;
        t.bridge.attachZori(t.sink);
        std::vector<float> samples;
        for (int i = 0; i < 1024; ++i) {
            samples.insert(samples.end(), c.frame.begin(), c.frame.end());
        }
        t.bridge.append(AudioBuffer{samples.data(), 1024, static_cast<int>(c.frame.size()), c.rate});
        t.drain();
        const auto received = t.sink->received();
        ASSERT_EQ(received.size(), 1u);
        ASSERT_EQ(received[0].size(), c.samples * 2);
        for (std::size_t i = 0; i < c.samples; ++i) {
            ASSERT_EQ(firstSample(received[0].substr(i * 2, 2)), c.value)
                << c.frame.size() << " channels, sample " << i;
        }
    }
}

TEST(SpeechAudioBridge, DropsChunksWhileNoSessionTakesThem) {
    ManualBridge t;
    // Before any dictation, and in zori mode before the session is there.
    t.append(1);
    t.bridge.attachZori(nullptr);
    t.append(2);
    t.sendQueue->runPending();
    t.bridge.attachZori(t.sink);
    t.append(3);
    // Empty buffers make no chunk.
    t.bridge.append(AudioBuffer{nullptr, 1024, 1, 48000});
    t.bridge.append(AudioBuffer{Buffer(0.1f).samples.data(), 0, 1, 48000});
    t.drain();
    EXPECT_EQ(marksOf(t.sink->received()), std::vector<int>{3});
}

TEST(SpeechAudioBridge, StopEndsTheSenderAndDropsWhatWaits) {
    ManualBridge t;
    t.bridge.attachZori(t.sink);
    for (int n = 0; n < 5; ++n) {
        t.append(n);
    }
    t.sendQueue->runPending();
    ASSERT_EQ(t.sink->waiting(), 1u);
    t.bridge.stop();
    t.append(5);
    t.drain();
    EXPECT_EQ(marksOf(t.sink->received()), std::vector<int>{0});

    // The next dictation's session gets its own audio only.
    auto next = std::make_shared<HeldSink>();
    t.bridge.attachZori(next);
    t.append(6);
    t.sendQueue->runPending();
    while (next->complete()) {
        t.sendQueue->runPending();
    }
    EXPECT_EQ(marksOf(next->received()), std::vector<int>{6});
}

// A session let go with a send still out (its socket may never answer) holds up nothing: the next
// session's audio goes out at once, and the old send's late answer, delivered or refused, changes
// nothing for it.
TEST(SpeechAudioBridge, ASendStillOutToAnOldSessionDoesNotHoldUpTheNext) {
    for (const bool stopFirst : {true, false}) {
        for (const bool oldDelivered : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "stop first " << stopFirst << ", old send delivered " << oldDelivered);
            ManualBridge t;
            t.bridge.attachZori(t.sink);
            t.append(0);
            t.sendQueue->runPending();
            ASSERT_EQ(t.sink->waiting(), 1u);
            if (stopFirst) {
                t.bridge.stop();
            }
            auto next = std::make_shared<HeldSink>();
            t.bridge.attachZori(next);
            t.append(1);
            t.append(2);
            t.sendQueue->runPending();
            EXPECT_EQ(next->waiting(), 1u) << "the next session's first chunk is out";

            t.sink->complete(oldDelivered);
            t.sendQueue->runPending();
            EXPECT_EQ(next->waiting(), 1u) << "still one send at a time";
            while (next->complete()) {
                t.sendQueue->runPending();
            }
            EXPECT_EQ(marksOf(next->received()), (std::vector<int>{1, 2}));
            EXPECT_EQ(next->mostWaiting(), 1u);
            EXPECT_EQ(marksOf(t.sink->received()), std::vector<int>{0});
        }
    }
}

TEST(SpeechAudioBridge, ASinkThatRefusesEndsTheSender) {
    ManualBridge t;
    t.bridge.attachZori(t.sink);
    for (int n = 0; n < 3; ++n) {
        t.append(n);
    }
    t.sendQueue->runPending();
    t.sink->complete(false);
    t.append(3);
    t.drain();
    EXPECT_EQ(marksOf(t.sink->received()), std::vector<int>{0});
}

TEST(SpeechAudioBridge, LocalModeHandsBuffersToTheRecognizerAsTheyCome) {
    ManualBridge t;
    auto recognizer = std::make_shared<RecordingRecognizer>();
    t.bridge.attachZori(t.sink);
    t.bridge.attachLocal(recognizer);
    t.bridge.append(Buffer(0.25f, 2, 44100).view());
    t.bridge.stop();
    t.bridge.append(Buffer(0.5f, 2, 44100).view());
    t.drain();
    const auto seen = recognizer->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].frameCount, 1024);
    EXPECT_EQ(seen[0].channelCount, 2);
    EXPECT_EQ(seen[0].sampleRate, 44100);
    EXPECT_EQ(seen[0].first, 0.25f);
    EXPECT_TRUE(t.sink->received().empty());
}

// On real threads (and under ThreadSanitizer): an audio thread appends while the GUI thread switches
// sessions and modes and a network thread completes sends. Every session receives its chunks in
// capture order, one send at a time, and a bridge destroyed with a send out is not touched by the
// send's late completion.
TEST(SpeechAudioBridge, KeepsOrderAndOneSendAtATimeAcrossThreads) {
    std::vector<std::shared_ptr<HeldSink>> sinks;
    auto last = std::make_shared<HeldSink>();
    std::atomic<bool> stopNetwork = false;
    {
        SpeechAudioBridge bridge;
        auto recognizer = std::make_shared<RecordingRecognizer>();
        std::atomic<bool> stopAudio = false;
        std::thread audio([&] {
            for (int n = 0; !stopAudio; n = (n + 1) % 1000) {
                bridge.append(Buffer(mark(n)).view());
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        for (int round = 0; round < 20; ++round) {
            sinks.push_back(std::make_shared<HeldSink>());
        }
        std::thread network([&] {
            while (!stopNetwork) {
                bool any = false;
                for (const auto& sink : sinks) {
                    any = sink->complete() || any;
                }
                if (!any) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
        });
        for (int round = 0; round < 20; ++round) {
            bridge.attachZori(sinks[round]);
            EXPECT_TRUE(eventually([&] { return sinks[round]->received().size() >= 3; }));
            if (round % 3 == 0) {
                const std::size_t before = recognizer->seen().size();
                bridge.attachLocal(recognizer);
                EXPECT_TRUE(eventually([&] { return recognizer->seen().size() > before; }));
            }
            bridge.stop();
        }
        stopAudio = true;
        audio.join();
        // Leaves the last sink with a send out when the bridge goes.
        stopNetwork = true;
        network.join();
        bridge.attachZori(last);
        bridge.append(Buffer(mark(1)).view());
        EXPECT_TRUE(eventually([&] { return last->waiting() == 1; }));
    }
    EXPECT_TRUE(last->complete());
    for (const auto& sink : sinks) {
        EXPECT_EQ(sink->mostWaiting(), 1u);
        const auto marks = marksOf(sink->received());
        for (std::size_t i = 1; i < marks.size(); ++i) {
            // Capture order, wrapping at 1000; the bound may skip chunks, never reorder them.
            EXPECT_NE(marks[i], marks[i - 1]);
            EXPECT_LT((marks[i] - marks[i - 1] + 1000) % 1000, 500) << i;
        }
    }
}

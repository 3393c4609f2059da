/*
 * Drives PocketsphinxSpeechRecognizer through whole utterances, mostly with a scripted decoder in
 * place of a real model. The recogniser answers on its own thread, so Reports turns its callbacks
 * into promises and await() blocks the test until one is kept. A test starts an utterance, waits
 * for the start's answer, appends audio, then finishes or cancels. Where a callback must stay
 * silent, a further start is awaited first, so that earlier work has had its turn. The last test
 * runs real speech through the installed model.
 */
#include "UI/Session/Voice/PocketsphinxSpeechRecognizer.hpp"
#include "UI/Session/Voice/SpeechAudioBridge.hpp"
#include "support/SpokenAudio.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// A decoder whose text is scripted: its hypothesis is one word per buffer-worth of samples fed, up
// to the script's end.
struct ScriptedDecoder : SpeechDecoder {
    std::vector<std::string> script;
    // Samples since the last reset or finish; it alone decides how much of the script is heard.
    std::size_t fed = 0;
    std::size_t resets = 0;
    // feed() does not clear it, so once set every later feed throws as well.
    bool failNextFeed = false;

    void reset() override {
        fed = 0;
        ++resets;
    }
    void feed(const std::int16_t*, std::size_t count) override {
        if (failNextFeed) {
            throw SpeechDecoderError("The speech decoder could not read the audio.");
        }
        fed += count;
    }
    std::string hypothesis() override {
        std::string text;
        // Whole words only: 340 samples give none, 341 one, 682 two. The script's length caps the
        // count, so further audio leaves the text unchanged.
        for (std::size_t i = 0; i < std::min(script.size(), fed / 341); ++i) {
            text += text.empty() ? script[i] : " " + script[i];
        }
        return text;
    }
    std::string finish() override {
        // The text is taken before the count is cleared; the other way round it would always be
        // empty.
        std::string text = hypothesis();
        fed = 0;
        return text;
    }
};

// What one utterance reported, from the recogniser's thread.
struct Reports {
    // Guards partials, which the recogniser's thread appends to.
    std::mutex mutex;
    std::vector<std::string> partials;
    // A promise can be set only once and a second set throws, so each utterance needs its own
    // Reports.
    std::promise<std::string> finished;
    std::promise<std::string> failed;
    std::promise<std::string> started;

    // The callbacks point back to this object, which must therefore stay in place until the
    // utterance is over.
    LocalSpeechRecognizer::Callbacks callbacks() {
        return {[this](const std::string& text) {
                    std::lock_guard lock(mutex);
                    partials.push_back(text);
                },
                [this](const std::string& text) { finished.set_value(text); },
                [this](const std::string& message) { failed.set_value(message); }};
    }
    // An empty message means the utterance has started; any other text says why it has not.
    std::function<void(const std::string&)> onStarted() {
        return [this](const std::string& message) { started.set_value(message); };
    }
};

// Works once per promise, since a second get_future() on the same promise throws.
template <typename T>
T await(std::promise<T>& promise, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto future = promise.get_future();
    if (future.wait_for(limit) != std::future_status::ready) {
        // Records the failure without stopping the test. The value returned is then empty, which
        // for a start looks like success, so the recorded failure is what tells them apart.
        ADD_FAILURE() << "no answer in time";
        return {};
    }
    return future.get();
}

// Lays out a model by file names alone, for example en-us/en-us/mdef, en-us/en-us.lm.bin and
// en-us/cmudict-en-us.dict. Empty files will do because the scripted factories never open them.
void installModel(const TempDir& root, const std::string& name) {
    root.write(name + "/" + name + "/mdef", "");
    root.write(name + "/" + name + ".lm.bin", "");
    root.write(name + "/cmudict-" + name + ".dict", "");
}

// One 1024-frame buffer of 48 kHz stereo: 341 samples at 16 kHz, one scripted word.
void appendWordsWorth(LocalSpeechRecognizer& recognizer, int buffers = 1) {
    // 1024 frames of two channels. The level does not matter, as the scripted decoder just counts
    // samples. The vector is gone when this function returns, so append must be done with the
    // pointer by then.
    const std::vector<float> samples(2048, 0.1f);
    for (int i = 0; i < buffers; ++i) {
        recognizer.append(AudioBuffer{samples.data(), 1024, 2, 48000});
    }
}

// The factory captures this object, so it must not be moved. The recogniser is declared last and
// so is destroyed first, while the members its factory writes to still exist.
struct ScriptedRecognizer {
    TempDir root;
    int loads = 0;
    // Borrowed from the recogniser, which owns the decoder. Null until the factory has run, so
    // wait for a start's answer before using it.
    ScriptedDecoder* decoder = nullptr;
    std::unique_ptr<PocketsphinxSpeechRecognizer> recognizer;

    explicit ScriptedRecognizer(std::vector<std::string> script) {
        installModel(root, "en-us");
        recognizer = std::make_unique<PocketsphinxSpeechRecognizer>(
            root.path(), [this, script](const SpeechModelFiles&) -> std::unique_ptr<SpeechDecoder> {
                ++loads;
                auto made = std::make_unique<ScriptedDecoder>();
                made->script = script;
                decoder = made.get();
                return made;
            });
    }
};

} // namespace

TEST(PocketsphinxSpeechRecognizer, LoadsTheModelOnceAndReportsPartialsAsTheTextChanges) {
    ScriptedRecognizer t({"open", "the", "file"});
    for (int utterance = 0; utterance < 2; ++utterance) {
        Reports reports;
        t.recognizer->start("en_US.UTF-8", reports.callbacks(), reports.onStarted());
        EXPECT_EQ(await(reports.started), "");
        appendWordsWorth(*t.recognizer, 5);
        // Called straight after the appends without waiting; the full text below shows that
        // buffers already handed over are decoded before the utterance ends.
        t.recognizer->finish();
        EXPECT_EQ(await(reports.finished), "open the file");
        // Five buffers, three words: the last two change nothing and report nothing.
        EXPECT_EQ(reports.partials, (std::vector<std::string>{"open", "open the", "open the file"}));
    }
    // The second utterance reuses the first one's decoder, so its text also shows that nothing
    // carries over.
    EXPECT_EQ(t.loads, 1);
}

TEST(PocketsphinxSpeechRecognizer, NoSpeechAndACancelAreNoFailures) {
    ScriptedRecognizer t({"hello"});
    Reports silent;
    t.recognizer->start("en_US", silent.callbacks(), silent.onStarted());
    ASSERT_EQ(await(silent.started), "");
    // With no audio the utterance still ends through finished, with an empty text.
    t.recognizer->finish();
    EXPECT_EQ(await(silent.finished), "");

    Reports cancelled;
    t.recognizer->start("en_US", cancelled.callbacks(), cancelled.onStarted());
    ASSERT_EQ(await(cancelled.started), "");
    appendWordsWorth(*t.recognizer);
    t.recognizer->cancel();
    // Buffers and a finish after the cancel belong to no utterance.
    appendWordsWorth(*t.recognizer);
    t.recognizer->finish();
    // The answer to this start shows that the recogniser's thread has got past the cancelled work,
    // so waiting zero seconds is enough below.
    Reports next;
    t.recognizer->start("en_US", next.callbacks(), next.onStarted());
    ASSERT_EQ(await(next.started), "");
    EXPECT_EQ(cancelled.finished.get_future().wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(cancelled.failed.get_future().wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // The buffer appended before the cancel still yields its partial; the one after it adds none.
    EXPECT_EQ(cancelled.partials, std::vector<std::string>{"hello"});
}

TEST(PocketsphinxSpeechRecognizer, ADecoderFailureEndsTheUtteranceWithItsMessage) {
    ScriptedRecognizer t({"hello"});
    Reports reports;
    t.recognizer->start("en_US", reports.callbacks(), reports.onStarted());
    ASSERT_EQ(await(reports.started), "");
    // Set after the start has answered and before any audio, so the first feed throws.
    t.decoder->failNextFeed = true;
    appendWordsWorth(*t.recognizer);
    EXPECT_EQ(await(reports.failed), "The speech decoder could not read the audio.");
    // The failure has already ended the utterance, so this finish must not report a second result.
    // The next start again gives it time to show.
    t.recognizer->finish();
    Reports next;
    t.recognizer->start("en_US", next.callbacks(), next.onStarted());
    ASSERT_EQ(await(next.started), "");
    EXPECT_EQ(reports.finished.get_future().wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}

TEST(PocketsphinxSpeechRecognizer, IsUnavailableWithoutAModel) {
    TempDir empty;
    int loads = 0;
    PocketsphinxSpeechRecognizer recognizer(empty.path(), [&](const SpeechModelFiles&) {
        ++loads;
        return std::unique_ptr<SpeechDecoder>();
    });
    EXPECT_FALSE(recognizer.isAvailable("en_US"));
    Reports reports;
    recognizer.start("en_US", reports.callbacks(), reports.onStarted());
    EXPECT_EQ(await(reports.started), "Speech recognition is not available on this computer.");
    // With no model files found, the factory is not even called.
    EXPECT_EQ(loads, 0);

    // A model that will not load reads the same.
    PocketsphinxSpeechRecognizer broken(
        installedSpeechModels(), [](const SpeechModelFiles&) -> std::unique_ptr<SpeechDecoder> {
            // This message does not reach the caller, who gets the general text below. Where no
            // model is installed the answer is the same, so the test does not depend on one.
            throw SpeechDecoderError("The speech model en-us could not be loaded.");
        });
    Reports failing;
    broken.start("en_US", failing.callbacks(), failing.onStarted());
    EXPECT_EQ(await(failing.started), "Speech recognition is not available on this computer.");
}

// The capture can let the recogniser go from a callback running on the recogniser's own thread (its
// last reference held by the start's reply). Work it still has queued, the utterance's end included,
// runs before its decoder goes, and nothing touches the decoder after.
TEST(PocketsphinxSpeechRecognizer, LetGoOnItsOwnThreadItEndsTheUtteranceBeforeItsDecoderGoes) {
    // Shared by the test, the factory and the decoder, so that it outlives the decoder whose end
    // it records.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> events;
        std::promise<void> destroyed;
        void add(std::string event) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        }
    };
    struct LoggingDecoder : ScriptedDecoder {
        std::shared_ptr<Log> log;
        explicit LoggingDecoder(std::shared_ptr<Log> into) : log(std::move(into)) {}
        ~LoggingDecoder() override {
            // Logged before the promise is kept, so a test woken by the promise finds the entry in
            // place.
            log->add("destroyed");
            log->destroyed.set_value();
        }
        void reset() override { log->add("reset"); }
    };
    TempDir root;
    installModel(root, "en-us");
    auto log = std::make_shared<Log>();
    auto recognizer = std::make_shared<PocketsphinxSpeechRecognizer>(
        root.path(), [log](const SpeechModelFiles&) { return std::make_unique<LoggingDecoder>(log); });
    std::promise<void> letGo;
    // Shared because the callback goes into a std::function, which needs a copyable callable, and
    // a plain future can only be moved.
    std::shared_future<void> released = letGo.get_future().share();
    Reports reports;
    // Holds the recogniser's thread inside the reply until the test has dropped its own reference.
    // The captured one is then the last, and it goes when the reply does.
    recognizer->start("en_US", reports.callbacks(),
                      [keep = recognizer, released](const std::string&) { released.wait(); });
    recognizer.reset();
    letGo.set_value();

    auto destroyed = log->destroyed.get_future();
    // Has to stop the test on a timeout, as the log would not be complete yet.
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->events, (std::vector<std::string>{"reset", "reset", "destroyed"}))
        << "one reset to begin, one to end the utterance, then the decoder goes";
}

// The real model: flite's speech, as a 48 kHz stereo microphone would give it, through the bridge
// in local mode.
TEST(PocketsphinxSpeechRecognizer, RecognisesSpokenWordsFedThroughTheBridge) {
    const auto spoken = speakWithFlite(spokenPhrase);
    if (!spoken) {
        GTEST_SKIP() << "flite is not installed";
    }
    auto recognizer = std::make_shared<PocketsphinxSpeechRecognizer>();
    // A missing model fails the test, while missing flite just skips it.
    ASSERT_TRUE(recognizer->isAvailable("en_US.UTF-8")) << "pocketsphinx-en-us is not installed";
    SpeechAudioBridge bridge;
    bridge.attachLocal(recognizer);
    Reports reports;
    recognizer->start("en_US.UTF-8", reports.callbacks(), reports.onStarted());
    ASSERT_EQ(await(reports.started), "");
    const std::vector<float> frames = floatFrames(*spoken, 3, 2);
    // Sends whole buffers of 1024 stereo frames and leaves out a shorter rest: 5000 floats would
    // give two buffers and drop the last 904.
    for (std::size_t at = 0; at + 2048 <= frames.size(); at += 2048) {
        bridge.append(AudioBuffer{frames.data() + at, 1024, 2, 48000});
    }
    recognizer->finish();
    const std::string text = await(reports.finished);
    // Recognition is not exact, so up to two word errors pass.
    EXPECT_LE(wordErrors(spokenPhrase, text), 2u) << text;
    std::lock_guard lock(reports.mutex);
    // Several partials show that text was reported along the way, not just at the end.
    EXPECT_GE(reports.partials.size(), 3u);
}

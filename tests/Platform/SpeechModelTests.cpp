#include "Platform/Speech/LocalRecognizer.hpp"
#include "support/SpokenAudio.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using kestrune::testkit::TempDir;

namespace {

// A model folder as the packages lay it out; `complete` false leaves the dictionary out.
void installModel(const TempDir& root, const std::string& name, bool complete = true) {
    root.write(name + "/" + name + "/mdef", "");
    root.write(name + "/" + name + ".lm.bin", "");
    if (complete) {
        root.write(name + "/cmudict-" + name + ".dict", "");
    }
}

} // namespace

TEST(SpeechModel, PicksTheLocalesModelElseEnglishElseNone) {
    struct Case {
        std::vector<std::string> installed;
        std::string locale;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"en-us", "de-de"}, "de_DE.UTF-8", "de-de"},
        {{"en-us", "fr"}, "fr_CA.UTF-8@euro", "fr"},
        {{"en-us", "de-de"}, "fr_FR", "en-us"},
        {{"en-us"}, "C", "en-us"},
        {{"en-us"}, "", "en-us"},
        {{"en-us"}, "../en-us", "en-us"},
        {{"de-de"}, "fr_FR", std::nullopt},
        {{}, "en_US", std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir root;
        for (const std::string& name : c.installed) {
            installModel(root, name);
        }
        const auto model = findSpeechModel(root.path(), c.locale);
        ASSERT_EQ(model.has_value(), c.expected.has_value()) << c.locale;
        if (model) {
            EXPECT_EQ(model->name, *c.expected) << c.locale;
            EXPECT_EQ(model->acousticModel, root.path() / *c.expected / *c.expected);
        }
    }
}

TEST(SpeechModel, AModelWithoutItsDictionaryDoesNotCount) {
    TempDir root;
    installModel(root, "de-de", false);
    EXPECT_FALSE(findSpeechModel(root.path(), "de_DE").has_value());
    installModel(root, "en-us");
    EXPECT_EQ(findSpeechModel(root.path(), "de_DE")->name, "en-us");
}

// One model load serves every case: the load is the slow part.
TEST(LocalRecognizer, RecognisesSpokenWordsAcrossPausesAndHearsNothingInSilence) {
    const auto spoken = testkit::speakWithFlite(testkit::spokenPhrase);
    if (!spoken) {
        GTEST_SKIP() << "flite is not installed";
    }
    const auto model = findSpeechModel(installedSpeechModels(), "en_US.UTF-8");
    ASSERT_TRUE(model.has_value()) << "pocketsphinx-en-us is not installed";
    LocalRecognizer recognizer(*model);
    const auto feedInChunks = [&](const std::vector<std::int16_t>& samples) {
        for (std::size_t at = 0; at < samples.size(); at += 341) {
            recognizer.feed(samples.data() + at, std::min<std::size_t>(341, samples.size() - at));
        }
    };
    const std::vector<std::int16_t> silence(16000 * 2, 0);

    // Two seconds of silence, then the phrase: the partials grow into the phrase before the end.
    feedInChunks(silence);
    EXPECT_EQ(recognizer.hypothesis(), "");
    feedInChunks(*spoken);
    EXPECT_FALSE(recognizer.hypothesis().empty());
    const std::string once = recognizer.finish();
    EXPECT_LE(testkit::wordErrors(testkit::spokenPhrase, once), 2u) << once;

    // The phrase twice with a pause between: both pieces are kept, in order.
    feedInChunks(*spoken);
    feedInChunks(silence);
    feedInChunks(*spoken);
    const std::string twice = recognizer.finish();
    EXPECT_LE(testkit::wordErrors(testkit::spokenPhrase + " " + testkit::spokenPhrase, twice), 4u) << twice;

    // A reset drops what was heard; silence alone ends empty.
    feedInChunks(*spoken);
    recognizer.reset();
    feedInChunks(silence);
    EXPECT_EQ(recognizer.finish(), "");
}

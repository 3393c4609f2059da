/*
 * Checks how a conversation becomes the prompt, the instructions and the images of an on-device
 * request. System messages are expected in the instructions and not in the prompt, while user and
 * tool turns become labelled blocks. The image tests write small files to a temporary directory
 * and load them by path or file URL, next to inline data URLs. Texts are compared byte for byte,
 * so blank lines and punctuation count too.
 */
#include "Inference/OnDevice/ApplePrompt.hpp"

#include "Inference/InferenceTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using testkit::message;

using testkit::tinyPng;

MessageContentPart image(std::string url) {
    return MessageContentPart::imageURL(std::move(url));
}

// Starts with its own blank line so that it can follow either the joined system messages or the
// default text. The hyphen in “on‑device” is a non-breaking one, and a plain hyphen would fail the
// comparison.
const std::string providerParagraph = "\n\n[Provider] Apple Intelligence — on‑device + Private Cloud Compute "
                                      "(macOS 27).\nMultimodal: screenshots and images from the composer are "
                                      "included when present.";

TEST(ApplePromptTest, PromptIsLabelledBlocksEndingWithAssistant) {
    struct Case {
        const char* label;
        std::vector<ConversationMessage> messages;
        std::string prompt;
    };
    // In the first two cases nothing is left once system and blank messages are dropped, so the
    // prompt falls back to Hello. The tool turn keeps its outer spaces: trimming decides whether a
    // turn is blank but does not change its text. The part with the URL junk still counts, so the
    // notice gives the number of attached parts.
    const std::vector<Case> cases{
        {"only a system message", {message(MessageRole::system, "Rules")}, "Hello"},
        {"only blank messages",
         {message(MessageRole::user, "  \n"), message(MessageRole::assistant, "")},
         "Hello"},
        {"conversation without tool-only and blank turns",
         {message(MessageRole::system, "Rules"), message(MessageRole::user, "Read it"),
          message(MessageRole::assistant, ""), message(MessageRole::tool, "  file text "),
          message(MessageRole::assistant, " \t")},
         "User:\nRead it\n\nTool:\n  file text \n\nAssistant:"},
        {"two images",
         {message(MessageRole::user, "What is this?", {image(std::string(tinyPng)), image("junk")})},
         "User:\nWhat is this?\n[2 screenshots/images attached — inspect them carefully]\n\nAssistant:"},
        {"empty content with one image",
         {message(MessageRole::user, "", {image(std::string(tinyPng))})},
         "User:\n\n[1 screenshot/image attached — inspect it carefully]\n\nAssistant:"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        EXPECT_EQ(ApplePrompt::makePrompt(testCase.messages), testCase.prompt);
    }
}

TEST(ApplePromptTest, InstructionsJoinSystemMessagesOrUseTheDefault) {
    // The user turn between the two system messages leaves no trace in the joined text.
    EXPECT_EQ(
        ApplePrompt::makeInstructions({message(MessageRole::system, "One"), message(MessageRole::user, "x"),
                                       message(MessageRole::system, "Two")}),
        "One\n\nTwo" + providerParagraph);
    EXPECT_EQ(
        ApplePrompt::makeInstructions({message(MessageRole::user, "x")}),
        "You are Kestrune’s coding assistant on Apple Intelligence (Private Cloud Compute / on‑device). Help "
        "with software engineering. Be concise and accurate. No vEZ Vodidiz or Zori billing.\nYou can see "
        "screenshots and images the user attaches — describe UI, code, and errors you observe in those "
        "images." +
            providerParagraph);
}

TEST(ApplePromptTest, ImagesComeFromTheLastSixUserMessagesAndKeepTheLastFour) {
    testkit::TempDir dir;
    std::vector<ConversationMessage> messages;
    // The first user message is older than the last six; its image does not count.
    messages.push_back(message(MessageRole::user, "old", {image(dir.write("old.png", "old").string())}));
    // Together with the old message this makes seven user messages. The last six hold shot0 to
    // shot5, and keeping four leaves shot2 to shot5. If assistant images counted, the front label
    // could not be shot2.jpg.
    for (int i = 0; i < 6; ++i) {
        messages.push_back(message(MessageRole::assistant, "ok", {image(std::string(tinyPng))}));
        messages.push_back(message(MessageRole::user, "u",
                                   {image(dir.write("shot" + std::to_string(i) + ".jpg", "jpg").string())}));
    }
    auto images = ApplePrompt::promptImages(messages);
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images.front().label, "shot2.jpg");
    EXPECT_EQ(images.back().label, "shot5.jpg");
    // The file holds just the letters jpg, so the type has to come from its extension.
    EXPECT_EQ(images.back().mimeType, "image/jpeg");
}

TEST(ApplePromptTest, ImageLoadingByUrlForm) {
    testkit::TempDir dir;
    auto spaced = dir.write("with space.WEBP", "webp bytes");
    auto heic = dir.write("photo.heic", "heic");
    auto empty = dir.write("empty.png", "");
    // The name on disk has a real space, so loading works only if %20 is decoded first.
    std::string spacedURL = "file://" + (dir.path() / "with%20space.WEBP").string();

    struct Case {
        std::string url;
        // Without a value the load must return nothing, and the label is not compared.
        std::optional<std::string> mimeType;
        std::string label;
    };
    // The first three inputs carry the same payload once whitespace is removed, so the differing
    // types come from the declared ones, with application/octet-stream reported as image/png. In
    // the last input %00 decodes to a null byte, where a C path would end and name the existing
    // photo.heic; the load must refuse it.
    const std::vector<Case> cases{
        {"  data:image/jpeg;base64,iVBO\nRw0K Ggo=\n", "image/jpeg", "image"},
        {"data:image/webp;base64,iVBORw0KGgo=", "image/webp", "image"},
        {"data:application/octet-stream;base64,iVBORw0KGgo=", "image/png", "image"},
        {"data:image/png;base64,not base64!", std::nullopt, ""},
        {"data:image/png;base64,", std::nullopt, ""},
        {spacedURL, "image/webp", "with space.WEBP"},
        {heic.string(), "image/heic", "photo.heic"},
        {empty.string(), std::nullopt, ""},
        {(dir.path() / "missing.png").string(), std::nullopt, ""},
        {"https://example.com/a.png", std::nullopt, ""},
        {"file:///bad%zzescape.png", std::nullopt, ""},
        {"file://" + heic.string() + "%00.png", std::nullopt, ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        auto loaded = ApplePromptImage::load(testCase.url);
        // A mismatch ends the test here, so mimeType surely holds a value inside the branch below.
        ASSERT_EQ(loaded.has_value(), testCase.mimeType.has_value());
        if (loaded) {
            EXPECT_EQ(loaded->mimeType, *testCase.mimeType);
            EXPECT_EQ(loaded->label, testCase.label);
            EXPECT_FALSE(loaded->data.empty());
        }
    }
}

} // namespace
} // namespace kestrune

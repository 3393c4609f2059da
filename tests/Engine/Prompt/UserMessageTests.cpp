/*
 * Runs buildUserMessage over a table of prompts and attachments and compares what it returns: the
 * message with its content and parts, the displayBody and the persistContent. Small helpers build
 * the attachments and the JSON parts that the rows expect. The second test hands persistContent on
 * to userHistoryLine, so the history line is checked with the same JSON that the builder made. The
 * date is passed in, which lets createdAt be compared exactly.
 */
#include "Engine/Prompt/UserMessage.hpp"

#include "Engine/FixedDate.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

using kestrune::testkit::now;
const std::string png = "data:image/png;base64,iVBORw0KGgo=";

// Both sources are optional because they lead to different results: a data URL becomes an image
// part, while a path alone becomes an "@" mention in the text.
ComposerAttachment image(std::optional<std::string> dataURL, std::optional<std::filesystem::path> file = {}) {
    ComposerAttachment attachment;
    attachment.kind = ComposerAttachment::Kind::image;
    attachment.dataURL = std::move(dataURL);
    attachment.fileURL = std::move(file);
    return attachment;
}

// The reference wins over the path: "src/a.cpp" with "/w/src/a.cpp" is mentioned as "@src/a.cpp".
// With no reference the path itself is mentioned, and with neither there is no mention.
ComposerAttachment file(std::optional<std::string> reference,
                        std::optional<std::filesystem::path> path = {}) {
    ComposerAttachment attachment;
    attachment.kind = ComposerAttachment::Kind::file;
    attachment.pathReference = std::move(reference);
    attachment.fileURL = std::move(path);
    return attachment;
}

Json text(const std::string& value) {
    return {{"type", "text"}, {"text", value}};
}

Json imagePart(const std::string& url) {
    return {{"type", "image_url"}, {"image_url", {{"url", url}}}};
}

TEST(BuildUserMessage, TurnsPromptAndAttachmentsIntoMessageCardAndHistory) {
    struct Case {
        std::string name;
        std::string prompt;
        std::vector<ComposerAttachment> attachments;
        // Mentions follow the prompt after a blank line and "Attached: ", but stand bare when the
        // prompt is empty, as in "@a @b". With no prompt and no mention, the count label such as
        // "[1 file]" fills in.
        std::string content;
        // The text part comes before the images. Empty text is left out when an image is there,
        // yet kept as the sole part otherwise, so the list is not empty.
        std::vector<MessageContentPart> parts;
        std::string displayBody;
        // Differs from parts in two rows: an image known by its path alone adds "[image:
        // /w/shot.png]", and an attachment with nothing to mention stores "[1 file]" where the
        // part holds "".
        std::vector<Json> persisted;
    };
    const std::vector<Case> cases{
        {"text only", "hello", {}, "hello", {MessageContentPart::text("hello")}, "hello", {text("hello")}},
        {"one image, no text",
         "",
         {image(png)},
         "[1 image]",
         {MessageContentPart::imageURL(png)},
         "[1 image]",
         {imagePart(png)}},
        {"file with a reference",
         "fix",
         {file("src/a.cpp", "/w/src/a.cpp")},
         "fix\n\nAttached: @src/a.cpp",
         {MessageContentPart::text("fix\n\nAttached: @src/a.cpp")},
         "fix [1 file]",
         {text("fix\n\nAttached: @src/a.cpp")}},
        {"image without data, with a file",
         "look",
         {image(std::nullopt, "/w/shot.png")},
         "look\n\nAttached: @/w/shot.png",
         {MessageContentPart::text("look\n\nAttached: @/w/shot.png")},
         "look [1 image]",
         {text("look\n\nAttached: @/w/shot.png"), text("[image: /w/shot.png]")}},
        {"attachment with nothing to mention",
         "",
         {file(std::nullopt)},
         "[1 file]",
         {MessageContentPart::text("")},
         "[1 file]",
         {text("[1 file]")}},
        {"two images and a file",
         "look",
         {image(png), image(png), file(std::nullopt, "/w/notes.txt")},
         "look\n\nAttached: @/w/notes.txt",
         {MessageContentPart::text("look\n\nAttached: @/w/notes.txt"), MessageContentPart::imageURL(png),
          MessageContentPart::imageURL(png)},
         "look [2 images] [1 file]",
         {text("look\n\nAttached: @/w/notes.txt"), imagePart(png), imagePart(png)}},
        {"mentions only",
         "",
         {file("a"), file("b")},
         "@a @b",
         {MessageContentPart::text("@a @b")},
         "[2 files]",
         {text("@a @b")}},
        {"nothing at all", "", {}, "", {MessageContentPart::text("")}, "", {text("")}},
    };
    for (const Case& c : cases) {
        const BuiltUserMessage built = buildUserMessage(c.prompt, c.attachments, now);
        EXPECT_EQ(built.message.content, c.content) << c.name;
        EXPECT_EQ(built.message.parts, c.parts) << c.name;
        EXPECT_EQ(built.displayBody, c.displayBody) << c.name;
        EXPECT_EQ(built.persistContent, c.persisted) << c.name;
        EXPECT_EQ(built.message.role, MessageRole::user) << c.name;
        EXPECT_FALSE(built.message.isSynthetic) << c.name;
        EXPECT_EQ(built.message.createdAt, now) << c.name;
    }
    // Equal input at an equal date must still give two ids, so an id cannot be derived from the
    // content or the time.
    EXPECT_NE(buildUserMessage("a", {}, now).message.id, buildUserMessage("a", {}, now).message.id);
}

TEST(BuildUserMessage, HistoryLinesOfPromptsAndInterjections) {
    const BuiltUserMessage built = buildUserMessage("hi", {image(png)}, now);
    // Whole objects are compared, so an ordinary prompt must leave the "interjection" key out, not
    // write it as false.
    EXPECT_EQ(userHistoryLine(built.persistContent, false),
              (Json{{"type", "user"}, {"content", {text("hi"), imagePart(png)}}}));
    EXPECT_EQ(userHistoryLine(built.persistContent, true),
              (Json{{"type", "user"}, {"content", {text("hi"), imagePart(png)}}, {"interjection", true}}));
}

} // namespace

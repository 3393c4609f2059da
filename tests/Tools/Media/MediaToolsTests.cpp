/*
 * Runs the image, edit and video tools against a fake HTTP server and compares the whole text of
 * each result. A rig builds the three tools over one media client; a test scripts the server's
 * replies or changes the provider, the credentials or the agreed destinations, then calls a tool
 * with raw JSON arguments. Queued replies, image numbers and recorded requests live in the rig, so
 * cases that must not affect one another each build a fresh one.
 */
#include "Model/Records/ToolError.hpp"
#include "Tools/Media/ImageEditTool.hpp"
#include "Tools/Media/ImageGenTool.hpp"
#include "Tools/Media/MediaTestSupport.hpp"
#include "Tools/Media/VideoGenTool.hpp"
#include "Tools/ToolsTestSupport.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testkit::FakeReply;

constexpr const char* upgrade = "https://vez.ai/diruzodaz?referrer=kestrune";

// The three media tools over one media client and the fake server.
struct MediaToolRig {
    // Without a renderer the client has no placeholder to fall back on, which changes what a
    // refused tier looks like.
    explicit MediaToolRig(bool withRenderer = true) : media(withRenderer) {}

    // Bad arguments leave here as a thrown ToolError; refusals and failures after that point come
    // back as a ToolResult.
    ToolResult run(const ToolExecutor& tool, const std::string& arguments) {
        return tool.run(arguments, testkit::toolContext(media.workspace, media.sessionId), {});
    }
    // The tools share this store, so a choice saved after they were built still decides their next
    // run.
    void chooseOnDeviceProvider() { providers->save(InferenceProviderKind::appleIntelligence); }
    // Queues a 403 on both image paths, so a client that turns from one to the other is refused at
    // each.
    void refuseTier() {
        media.server.enqueue("/v1/images/generations", FakeReply::withBody(403, ""));
        media.server.enqueue("/v1/imagine/generations", FakeReply::withBody(403, ""));
    }

    // Must stay the first member: the services point into it and the tools are built from the
    // services, and members are initialised in the order they are declared.
    testkit::MediaHarness media;
    std::shared_ptr<InferenceProviderStore> providers =
        std::make_shared<InferenceProviderStore>(std::make_shared<MemoryDefaults>(), true);
    // The credentials pointer has an empty owner, so it frees nothing and is valid only while
    // `media` lives. The lambda keeps `this`, so a rig must not be copied or moved.
    MediaToolServices services{
        media.client, std::shared_ptr<const DestinationCredentials>(std::shared_ptr<void>(), &media.account),
        [this] { return media.apiBase(); }, providers};
    ImageGenTool imageGen{services};
    ImageEditTool imageEdit{services};
    VideoGenTool videoGen{services};
};

TEST(MediaTools, ArgumentsAreCheckedBeforeTheProvider) {
    MediaToolRig rig;
    // With this provider a valid call is answered with advice to switch, so a tool that looked at
    // the provider first would return that advice instead of throwing.
    rig.chooseOnDeviceProvider();
    struct Case {
        const ToolExecutor& tool;
        const char* arguments;
        const char* message;
    };
    // An empty prompt is refused even with a description beside it. For images, a prompt of only
    // whitespace counts as empty too.
    const Case cases[] = {
        {rig.imageGen, "", "Invalid arguments: prompt required"},
        {rig.imageGen, R"({"prompt": "", "description": "a fox"})", "Invalid arguments: prompt required"},
        {rig.imageGen, R"({"prompt": " \n\t"})", "Invalid arguments: prompt required"},
        {rig.imageEdit, R"({"image_path": "/a.png"})", "Invalid arguments: image_path and prompt required"},
        {rig.imageEdit, R"({"image_path": "", "prompt": "bluer"})",
         "Invalid arguments: image_path and prompt required"},
        {rig.videoGen, R"({"prompt": 5})", "Invalid arguments: prompt required"},
        {rig.videoGen, R"({"prompt": ""})", "Invalid arguments: prompt required"},
    };
    for (const auto& c : cases) {
        try {
            rig.run(c.tool, c.arguments);
            // Reached only when the tool returned instead of throwing.
            ADD_FAILURE() << c.arguments;
        } catch (const ToolError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.arguments;
        }
    }
    // Valid JSON that is not an object is refused in the same way.
    EXPECT_THROW(rig.run(rig.videoGen, "[1]"), ToolError);
}

TEST(MediaTools, OnDeviceProviderIsToldToSwitch) {
    MediaToolRig rig;
    rig.chooseOnDeviceProvider();
    struct Case {
        const ToolExecutor& tool;
        const char* arguments;
        const char* answer;
    };
    const Case cases[] = {
        {rig.imageGen, R"({"prompt": "a fox"})",
         "Image generation requires the **Zori (vEZ)** provider (Vodidiz API). Switch provider in Settings "
         "\u2192 Intelligence, or sign in with vEZ."},
        {rig.imageEdit, R"({"image_path": "/a.png", "prompt": "bluer"})",
         "Image edit requires the **Zori (vEZ)** provider. Switch in Settings \u2192 Intelligence."},
        // Video prompts are not trimmed: spaces are a prompt.
        {rig.videoGen, R"({"prompt": "   "})",
         "Video generation requires the **Zori (vEZ)** provider. Switch provider in Settings \u2192 "
         "Intelligence."},
    };
    // The advice to switch is an ok result, not a failure.
    for (const auto& c : cases)
        EXPECT_EQ(rig.run(c.tool, c.arguments), ToolResult::ok(c.answer)) << c.arguments;
    EXPECT_TRUE(rig.media.server.requests().empty());
}

TEST(MediaTools, ImageGenReportsThePathAndTheStartOfThePrompt) {
    MediaToolRig rig;
    rig.media.server.enqueue("/v1/images/generations", testkit::imageReply(testkit::answerJpeg()));
    // 199 letters and an é make 200 characters but 201 bytes. The expected text keeps the é whole
    // and drops " beyond", so a cut at 200 bytes, which would split the é, fails here.
    const std::string description = std::string(199, 'd') + "\u00e9 beyond";
    // The prompt is a number, not a string, so the description takes its place.
    EXPECT_EQ(rig.run(rig.imageGen, Json{{"description", description}, {"prompt", 3}}.dump()),
              ToolResult::ok("Image generated.\nPath: " + rig.media.image(1).string() +
                             "\nPrompt: " + std::string(199, 'd') + "\u00e9" +
                             "\nUse this path in the project or show it to the user."));
    // Only the report is shortened; the server gets the full text.
    EXPECT_EQ(Json::parse(rig.media.server.requests().at(0).body).at("prompt"), description);

    // The placeholder takes the next image number, 2, and its note comes between the path and the
    // prompt.
    rig.refuseTier();
    EXPECT_EQ(rig.run(rig.imageGen, R"({"prompt": "a fox"})"),
              ToolResult::ok("Image generated.\nPath: " + rig.media.image(2).string() +
                             testkit::placeholderNote +
                             "\nPrompt: a fox\nUse this path in the project or show it to the user."));
}

TEST(MediaTools, OutcomesOfTheClient) {
    // The callbacks take the rig as a parameter because each case gets its own, built in the loop
    // below.
    struct Case {
        const char* label;
        bool withRenderer;
        bool signedIn;
        std::function<void(MediaToolRig&)> script;
        std::function<const ToolExecutor&(MediaToolRig&)> tool;
        const char* arguments;
        std::function<ToolResult(MediaToolRig&)> expected;
    };
    auto imageGen = [](MediaToolRig& rig) -> const ToolExecutor& { return rig.imageGen; };
    auto imageEdit = [](MediaToolRig& rig) -> const ToolExecutor& { return rig.imageEdit; };
    auto videoGen = [](MediaToolRig& rig) -> const ToolExecutor& { return rig.videoGen; };
    auto refuseTier = [](MediaToolRig& rig) { rig.refuseTier(); };
    auto refuseVideoTier = [](MediaToolRig& rig) {
        rig.media.server.enqueue("/v1/videos/generations", FakeReply::withBody(403, ""));
    };
    // No such picture exists, yet the edit cases expect the tier's outcome and not a complaint
    // about the file. The table keeps pointers into this string, so it must outlive the table.
    const std::string edit = R"({"image_path": "/no/such.png", "prompt": "bluer"})";
    const std::string signIn = "Not signed in. Use Sign in with browser or an API key in Settings.";
    const Case cases[] = {
        {"image tier refused, no placeholder", false, true, refuseTier, imageGen, R"({"prompt": "a fox"})",
         [](MediaToolRig&) {
             return ToolResult::ok("Image generation may require DiruzOdaz. Upgrade: " +
                                   std::string(upgrade));
         }},
        {"image without credentials", true, false, refuseTier, imageGen, R"({"prompt": "a fox"})",
         [&](MediaToolRig&) { return ToolResult::fail(signIn); }},
        {"edit tier refused, placeholder", true, true, refuseTier, imageEdit, edit.c_str(),
         [](MediaToolRig& rig) {
             // A refused edit with a renderer still saves a picture; without one it fails, where
             // image generation answers ok with the upgrade text.
             return ToolResult::ok("Edited image saved: " + rig.media.image(1).string() +
                                   testkit::placeholderNote);
         }},
        {"edit tier refused, no placeholder", false, true, refuseTier, imageEdit, edit.c_str(),
         [](MediaToolRig&) { return ToolResult::fail("Tier restricted"); }},
        {"video tier refused", true, true, refuseVideoTier, videoGen, R"({"prompt": "clip"})",
         [](MediaToolRig&) {
             // This rig has a renderer, yet a refused video gets no placeholder.
             return ToolResult::ok("Video generation may require DiruzOdaz. Upgrade: " +
                                   std::string(upgrade));
         }},
        {"video delivered", true, true,
         [](MediaToolRig& rig) {
             rig.media.server.enqueue("/v1/videos/generations", FakeReply::withBody(200, "mp4"));
         },
         videoGen, R"({"prompt": "  "})",
         [](MediaToolRig& rig) {
             return ToolResult::ok("Video generated: " +
                                   (rig.media.sessionFolder() / "videos" / "1.mp4").string());
         }},
        {"video without credentials", true, false, refuseVideoTier, videoGen, R"({"prompt": "clip"})",
         [&](MediaToolRig&) { return ToolResult::fail(signIn); }},
    };
    for (const auto& c : cases) {
        MediaToolRig rig(c.withRenderer);
        // With no token, FixedCredentials throws, and its message is expected back unchanged as a
        // failed result.
        if (!c.signedIn)
            rig.media.credentials.token.reset();
        c.script(rig);
        // The two arguments may be evaluated in either order, so `expected` must not rely on the
        // tool having run.
        EXPECT_EQ(rig.run(c.tool(rig), c.arguments), c.expected(rig)) << c.label;
    }
}

// A browser sign-in's token goes to a server of one's own only with the user's agreement for its host:
// until then each tool fails with words naming the host and where to agree, sends nothing, writes
// nothing.
TEST(MediaTools, ABrowserSignInIsNotSentToAServerTheUserHasNotAgreedTo) {
    const std::pair<const char*, std::function<const ToolExecutor&(MediaToolRig&)>> tools[] = {
        {"image_gen", [](MediaToolRig& rig) -> const ToolExecutor& { return rig.imageGen; }},
        {"image_edit", [](MediaToolRig& rig) -> const ToolExecutor& { return rig.imageEdit; }},
        {"video_gen", [](MediaToolRig& rig) -> const ToolExecutor& { return rig.videoGen; }},
    };
    for (const auto& [name, tool] : tools) {
        MediaToolRig rig;
        // An identity marks the token as coming from a browser sign-in.
        rig.media.credentials.browser = BrowserIdentity{"user-7", "me@example.com"};
        // The harness agreed to this host when it was built, so the answer has to be taken back.
        rig.media.destinations->answer(rig.media.apiBase(), false);
        const std::string arguments = R"({"prompt": "a fox", "image_path": "/a.png"})";
        EXPECT_EQ(rig.run(tool(rig), arguments),
                  ToolResult::fail("The vEZ sign-in is not sent to " +
                                   SignInDestinations::hostOf(rig.media.apiBase()) +
                                   " unless you agree to it in Settings → Models."))
            << name;
        EXPECT_TRUE(rig.media.server.requests().empty()) << name;
        EXPECT_FALSE(fs::exists(rig.media.sessionFolder())) << name;

        // No reply is queued, so the result is ignored; what counts is that the same call now
        // sends a request with the token.
        rig.media.destinations->answer(rig.media.apiBase(), true);
        rig.run(tool(rig), arguments);
        // Stops the test before the next line indexes an empty list.
        ASSERT_FALSE(rig.media.server.requests().empty()) << name;
        EXPECT_EQ(rig.media.server.requests()[0].header("Authorization"), "Bearer key-123") << name;
    }
}

} // namespace
} // namespace kestrune

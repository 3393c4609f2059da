/*
 * Exercises the media client against a scripted HTTP server: each test queues replies per path,
 * calls the client, then checks the returned text, the files in the session folder and the
 * recorded requests. Images go to a first endpoint and, if that yields no image, to a second, with
 * a placeholder picture as the last resort. Videos have one endpoint and leave a written note when
 * no file arrives. Images and videos draw their file numbers from one sequence per session, so
 * expected names depend on how many calls came before in the same harness.
 */
#include "Model/Vendor/ClientIdentity.hpp"
#include "Tools/Media/MediaGenError.hpp"
#include "Tools/Media/MediaTestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace kestrune {
namespace {

using testkit::FakeReply;
using testkit::MediaHarness;
namespace fs = std::filesystem;

// The client tries this path first and the other one only when no usable image came back, so a
// test that scripts only this queue expects success here.
constexpr const char* firstEndpoint = "/v1/images/generations";
constexpr const char* secondEndpoint = "/v1/imagine/generations";

// The marker keeps an absent file apart from an empty one, and the concurrency test looks for it
// by value.
std::string contents(const fs::path& file) {
    return readFileIfExists(file).value_or("<missing>");
}

// Joins method and path of every request in order, for example "POST /a POST /b", so one
// comparison covers the number, the order and the targets of the requests.
std::string pathsOf(const std::vector<testkit::RecordedRequest>& requests) {
    std::string paths;
    for (const auto& request : requests)
        paths += (paths.empty() ? "" : " ") + request.method + " " + request.path;
    return paths;
}

TEST(MediaGenClientImage, EveryAnswerOfTheTwoEndpoints) {
    // Three different byte strings, so the content of the saved file tells which source the client
    // used.
    const std::string fixture = testkit::answerJpeg();
    const std::string placeholder = testkit::readFixture("media/placeholder.jpg");
    const std::string other = "other image bytes";
    struct Case {
        const char* label;
        std::vector<FakeReply> first, second;
        // What lands in 1.jpg, and whether the answer is the bare path.
        std::string saved;
        bool bare;
        std::string requests;
    };
    const std::string post1 = std::string("POST ") + firstEndpoint;
    const std::string both = post1 + " POST " + secondEndpoint;
    // An error status, an answer without an image and undecodable Base64 all lead to the second
    // endpoint. A raw JPEG body is accepted as it is, but its first 100 bytes alone are not. When
    // the data list is empty, the Base64 at the top level of the answer is used.
    const Case cases[] = {
        {"Base64 at the first endpoint", {testkit::imageReply(fixture)}, {}, fixture, true, post1},
        {"404, then Base64 at the second",
         {FakeReply::withBody(404, "")},
         {testkit::imageReply(fixture)},
         fixture,
         true,
         both},
        {"401 twice",
         {FakeReply::withBody(401, "")},
         {FakeReply::withBody(401, "")},
         placeholder,
         false,
         both},
        {"403 twice",
         {FakeReply::withBody(403, "")},
         {FakeReply::withBody(403, "")},
         placeholder,
         false,
         both},
        {"500, then 404",
         {FakeReply::withBody(500, "boom")},
         {FakeReply::withBody(404, "")},
         placeholder,
         false,
         both},
        {"raw JPEG body", {FakeReply::withBody(200, fixture)}, {}, fixture, true, post1},
        {"JPEG bytes too short to count",
         {FakeReply::withBody(200, fixture.substr(0, 100))},
         {FakeReply::withBody(404, "")},
         placeholder,
         false,
         both},
        {"object without image",
         {FakeReply::withBody(200, R"({"ok": true})")},
         {FakeReply::withBody(404, "")},
         placeholder,
         false,
         both},
        {"empty data, top-level Base64",
         {FakeReply::withBody(
             200, Json{{"data", Json::array()}, {"b64_json", testkit::standardBase64(other)}}.dump())},
         {},
         other,
         true,
         post1},
        {"entry Base64 that is not Base64",
         {FakeReply::withBody(200, R"({"data": [{"b64_json": "@@not base64@@"}]})")},
         {testkit::imageReply(fixture)},
         fixture,
         true,
         both},
    };
    for (const auto& c : cases) {
        // A new harness for each case starts with empty queues and an unused session, which is why
        // the file is always number 1.
        MediaHarness media;
        for (const auto& reply : c.first)
            media.server.enqueue(firstEndpoint, reply);
        for (const auto& reply : c.second)
            media.server.enqueue(secondEndpoint, reply);
        const std::string result = media.generateImage();
        const std::string path = media.image(1).string();
        EXPECT_EQ(result, c.bare ? path : path + testkit::placeholderNote) << c.label;
        EXPECT_EQ(contents(media.image(1)), c.saved) << c.label;
        EXPECT_EQ(pathsOf(media.server.requests()), c.requests) << c.label;
    }
}

TEST(MediaGenClientImage, WithoutAPlaceholderTheLastErrorIsThrown) {
    struct Case {
        const char* label;
        FakeReply first, second;
        MediaGenError::Kind kind;
        std::string message;
    };
    // 250 bytes, of which the message may hold 200: all 150 x and the first 50 y. The change of
    // letter would show a cut at the wrong place.
    const std::string longBody = std::string(150, 'x') + std::string(100, 'y');
    // With two different failures the second one decides: 500 then 401 reports missing
    // authentication, 401 then 500 reports the HTTP error. Two 404 answers count as no image data,
    // and a body that is not text leaves the message empty after the status.
    const Case cases[] = {
        {"403 twice", FakeReply::withBody(403, ""), FakeReply::withBody(403, ""),
         MediaGenError::Kind::tierRestricted, "Tier restricted"},
        {"500, then 401", FakeReply::withBody(500, "boom"), FakeReply::withBody(401, ""),
         MediaGenError::Kind::notAuthenticated, "Not authenticated"},
        {"401, then 500 with a long body", FakeReply::withBody(401, ""), FakeReply::withBody(500, longBody),
         MediaGenError::Kind::http, "HTTP 500: " + longBody.substr(0, 200)},
        {"502 with bytes that are not text", FakeReply::withBody(404, ""),
         FakeReply::withBody(502, "\xff\xfe"), MediaGenError::Kind::http, "HTTP 502: "},
        {"404 twice", FakeReply::withBody(404, ""), FakeReply::withBody(404, ""),
         MediaGenError::Kind::noImageData, "No image data in response"},
    };
    for (const auto& c : cases) {
        // False leaves the harness without a placeholder picture, so the error reaches the caller
        // instead of being hidden behind a substitute file.
        MediaHarness media(false);
        media.server.enqueue(firstEndpoint, c.first);
        media.server.enqueue(secondEndpoint, c.second);
        try {
            media.generateImage();
            ADD_FAILURE() << c.label;
        } catch (const MediaGenError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.label;
            EXPECT_EQ(error.what(), c.message) << c.label;
        }
        EXPECT_FALSE(fs::exists(media.image(1))) << c.label;
    }
}

TEST(MediaGenClientImage, AnImageAddressIsFetchedOverTheWebOnly) {
    const std::string fixture = testkit::answerJpeg();
    const std::string fallback = "fallback bytes";
    // Exactly one byte over the limit, the smallest size that must be refused.
    const std::string tooLarge(MediaGenClient::maxImageDownloadBytes + 1, '\xff');
    struct Case {
        const char* label;
        // A leading "/" names a path on the fake server, scripted with `reply`.
        std::string url;
        std::optional<FakeReply> reply;
        // Whether the answer also holds an image of its own.
        bool withFallback;
        std::string saved;
        // After the placeholder note; none for a bare path.
        std::optional<std::string> failure;
    };
    // A failed download does not end the search for an image. If the same answer also carries
    // Base64, that image is saved and the failure is not mentioned; otherwise the reason follows
    // the placeholder note.
    const Case cases[] = {
        {"http address", "/img", FakeReply::withBody(200, fixture), false, fixture, std::nullopt},
        {"file address", "file:///etc/hostname", std::nullopt, false, "",
         "Image download failed: only http and https addresses are fetched"},
        {"file address beside an image", "file:///etc/hostname", std::nullopt, true, fallback, std::nullopt},
        {"address answering 404", "/img", FakeReply::withBody(404, "gone"), false, "",
         "Image download failed: HTTP 404"},
        {"image past the size cap", "/img", FakeReply::withBody(200, tooLarge), false, "",
         "Image download failed: the image is larger than 32 MB"},
    };
    for (const auto& c : cases) {
        MediaHarness media;
        // The server's base address is known only once the harness exists, so the table holds just
        // the path and the full address is put together here.
        const std::string url = c.url.front() == '/' ? media.server.baseUrl() + c.url : c.url;
        Json answer{{"data", Json::array({{{"url", url}}})}};
        if (c.withFallback)
            answer["b64_json"] = testkit::standardBase64(fallback);
        media.server.enqueue(firstEndpoint, FakeReply::withBody(200, answer.dump()));
        // The second endpoint never helps in this test, so an image can come only from the first
        // answer or from the address it names.
        media.server.enqueue(secondEndpoint, FakeReply::withBody(404, ""));
        if (c.reply)
            media.server.enqueue("/img", *c.reply);

        const std::string result = media.generateImage();
        const std::string path = media.image(1).string();
        if (c.failure) {
            // The saved file is not compared in this branch, which is why the failing rows leave
            // `saved` empty.
            EXPECT_EQ(result, path + testkit::placeholderNote + "\n" + *c.failure) << c.label;
        } else {
            EXPECT_EQ(result, path) << c.label;
            EXPECT_EQ(contents(media.image(1)), c.saved) << c.label;
        }
    }

    // Without a placeholder the download failure is thrown, although the second endpoint answered
    // 404 after it. That later 404 must not replace the more telling error.
    MediaHarness bare(false);
    bare.server.enqueue(firstEndpoint,
                        FakeReply::withBody(200, R"({"data": [{"url": "file:///etc/hostname"}]})"));
    bare.server.enqueue(secondEndpoint, FakeReply::withBody(404, ""));
    try {
        bare.generateImage();
        ADD_FAILURE() << "no error";
    } catch (const MediaGenError& error) {
        EXPECT_EQ(error.kind(), MediaGenError::Kind::downloadFailed);
    }
}

TEST(MediaGenClientImage, RequestCarriesTheVendorHeadersAndTheFourMembers) {
    MediaHarness media;
    media.credentials.browser = BrowserIdentity{"user-7", "me@example.com"};
    media.server.enqueue(firstEndpoint, testkit::imageReply(testkit::answerJpeg()));
    // Outer spaces, quotes and a line break must reach the server unchanged, so the prompt may be
    // escaped for JSON but not trimmed.
    const std::string prompt = "  a fox, \"quoted\"\n";
    // The extra slashes at the end of the base must vanish, otherwise the path would not match the
    // one scripted above.
    media.client->generateImage(prompt, media.sessionId, media.workspace, media.account,
                                media.server.baseUrl() + "/v1///");
    const auto requests = media.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, firstEndpoint);
    EXPECT_EQ(request.header("Authorization"), "Bearer key-123");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), clientUserAgent(clientArch()));
    EXPECT_EQ(request.header("x-zori-client-version"), "0.2.102");
    EXPECT_EQ(request.header("X-VEZ-Token-Auth"), "vez-zori-cli");
    EXPECT_EQ(request.header("x-userid"), "user-7");
    // The whole body is compared, so a fifth member would fail the test as well as a missing one.
    EXPECT_EQ(Json::parse(request.body), (Json{{"model", "zori-imagine-image-quality"},
                                               {"prompt", prompt},
                                               {"n", 1},
                                               {"response_format", "b64_json"}}));
}

TEST(MediaGenClientImage, PlaceholderShowsTheStartOfThePrompt) {
    MediaHarness media;
    media.server.enqueue(firstEndpoint, FakeReply::withBody(403, ""));
    media.server.enqueue(secondEndpoint, FakeReply::withBody(403, ""));
    // 79 letters and one é make 80 characters but 81 bytes in UTF-8. The expected text keeps the é
    // whole, so the cut is counted in characters; a cut at 80 bytes would split it.
    const std::string prompt = std::string(79, 'p') + "\u00e9 and more";
    media.generateImage(prompt);
    EXPECT_EQ(media.renderer->texts(),
              std::vector<std::string>{"Vodidiz\n" + std::string(79, 'p') + "\u00e9"});
}

TEST(MediaGenClient, NumberingContinuesAfterTheFilesOfTheSessionFolder) {
    MediaHarness media;
    const fs::path folder = media.sessionFolder();
    // The highest usable number in either folder counts, here the 9 of the video note, so the next
    // file is 10. A name without a number is ignored, and so is one of twenty digits, which does
    // not fit a 64-bit integer.
    writeFileAtomically(folder / "images" / "1.jpg", "old one");
    writeFileAtomically(folder / "images" / "7.jpg", "old seven");
    writeFileAtomically(folder / "videos" / "9-request.md", "old note");
    writeFileAtomically(folder / "images" / "notes.txt", "no number");
    writeFileAtomically(folder / "images" / "99999999999999999999.jpg", "too large to count");

    media.server.enqueue(firstEndpoint, testkit::imageReply("new"));
    EXPECT_EQ(media.generateImage(), media.image(10).string());
    // The failed video still takes a number, 11, for the note that records the request.
    media.server.enqueue("/v1/videos/generations", FakeReply::withBody(500, ""));
    EXPECT_EQ(
        media.client->generateVideo("clip", media.sessionId, media.workspace, media.account, media.apiBase()),
        (folder / "videos" / "11-request.md").string());
    EXPECT_EQ(contents(folder / "images" / "1.jpg"), "old one");
    EXPECT_EQ(contents(folder / "images" / "7.jpg"), "old seven");
    EXPECT_EQ(contents(folder / "videos" / "9-request.md"), "old note");
}

// The video gets 3 because two images came first; there is no separate count per kind.
TEST(MediaGenClient, FreshSessionNumbersImagesAndVideosInOneSequence) {
    MediaHarness media;
    media.server.enqueue(firstEndpoint, testkit::imageReply("one"));
    media.server.enqueue(firstEndpoint, testkit::imageReply("two"));
    media.server.enqueue("/v1/videos/generations", FakeReply::withBody(200, "mp4 bytes"));
    EXPECT_EQ(media.generateImage(), media.image(1).string());
    EXPECT_EQ(media.generateImage(), media.image(2).string());
    const fs::path video = media.sessionFolder() / "videos" / "3.mp4";
    EXPECT_EQ(
        media.client->generateVideo("clip", media.sessionId, media.workspace, media.account, media.apiBase()),
        video.string());
    EXPECT_EQ(contents(video), "mp4 bytes");
}

TEST(MediaGenClient, CallsAtOnceNeverShareANumber) {
    MediaHarness media;
    constexpr int calls = 6;
    for (int i = 0; i < calls; ++i)
        media.server.enqueue(firstEndpoint, testkit::imageReply("image " + std::to_string(i)));
    {
        // The inner block matters: a jthread joins when it is destroyed, so all calls have
        // finished before the files are read below.
        std::vector<std::jthread> threads;
        for (int i = 0; i < calls; ++i)
            threads.emplace_back([&] { media.generateImage(); });
    }
    // Every reply has different bytes, so two calls sharing a number would overwrite one image and
    // leave fewer than six.
    std::set<std::string> saved;
    for (int i = 1; i <= calls; ++i)
        saved.insert(contents(media.image(i)));
    EXPECT_EQ(saved.size(), static_cast<std::size_t>(calls));
    // The size alone is not enough: five images and one absent file would also give six different
    // strings.
    EXPECT_FALSE(saved.contains("<missing>"));

    // Each session's numbers are 1, 2, 3... however the calls interleave.
    MediaGenCounter counter;
    // Guards only the map. The counter is called before the lock is taken, so its own handling of
    // simultaneous calls is what gets tested.
    std::mutex mutex;
    std::map<std::string, std::set<std::int64_t>> numbers;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                // Each thread takes 50 numbers for either session, so four threads take 200 per
                // session.
                for (int i = 0; i < 100; ++i) {
                    const std::string session = i % 2 ? "a" : "b";
                    const std::int64_t number = counter.next(session, 0);
                    std::lock_guard lock(mutex);
                    numbers[session].insert(number);
                }
            });
    }
    for (const auto& [session, taken] : numbers) {
        // 200 different numbers with 200 as the largest mean that none was handed out twice and
        // none was skipped.
        EXPECT_EQ(taken.size(), 200u) << session;
        EXPECT_EQ(*taken.rbegin(), 200) << session;
    }
}

TEST(MediaGenClient, WithoutATokenNothingIsWrittenAndNoNumberTaken) {
    MediaHarness media;
    // The token is looked up before anything else has an effect: neither the session folder nor a
    // request may exist after the two failed calls.
    media.credentials.token.reset();
    EXPECT_THROW(media.generateImage(), CredentialsUnavailable);
    EXPECT_THROW(
        media.client->generateVideo("clip", media.sessionId, media.workspace, media.account, media.apiBase()),
        CredentialsUnavailable);
    EXPECT_FALSE(fs::exists(media.sessionFolder()));
    EXPECT_TRUE(media.server.requests().empty());

    media.credentials.token = "key-123";
    media.server.enqueue(firstEndpoint, testkit::imageReply("first"));
    // Number 1 is still free, which shows that the failed calls did not use up any.
    EXPECT_EQ(media.generateImage(), media.image(1).string());
}

TEST(MediaGenClient, EditSendsTheSourcePathInThePromptOnly) {
    MediaHarness media;
    // Editing goes through the same endpoint as generating. The source does not have to exist,
    // because only its path is sent, as part of the prompt text.
    media.server.enqueue(firstEndpoint, testkit::imageReply("edited"));
    EXPECT_EQ(media.client->editImage("/no/such/source.png", "make it blue", media.sessionId, media.workspace,
                                      media.account, media.apiBase()),
              media.image(1).string());
    EXPECT_EQ(Json::parse(media.server.requests().at(0).body).at("prompt"),
              "Edit this image: make it blue. Source: /no/such/source.png");
}

TEST(MediaGenClientVideo, EveryOutcome) {
    struct Case {
        const char* label;
        std::optional<FakeReply> reply;
        // A base that names no web address, or a port nobody listens on.
        std::optional<std::string> apiBase;
        // "mp4", "note" or "403".
        std::string outcome;
    };
    // Both 200 and 201 deliver a file. Of the failures only 403 is thrown; other error statuses, a
    // refused connection and an unusable base address all end in the note, so the caller still
    // gets a path.
    const Case cases[] = {
        {"200", FakeReply::withBody(200, "mp4 bytes"), std::nullopt, "mp4"},
        {"201", FakeReply::withBody(201, "mp4 bytes"), std::nullopt, "mp4"},
        {"500", FakeReply::withBody(500, "down"), std::nullopt, "note"},
        {"401", FakeReply::withBody(401, ""), std::nullopt, "note"},
        {"403", FakeReply::withBody(403, ""), std::nullopt, "403"},
        {"nobody listening", std::nullopt, "http://127.0.0.1:1/v1", "note"},
        {"not a web address", std::nullopt, "ftp://example/v1", "note"},
    };
    for (const auto& c : cases) {
        MediaHarness media;
        if (c.reply)
            media.server.enqueue("/v1/videos/generations", *c.reply);
        const std::string prompt = "a fox running";
        const fs::path videos = media.sessionFolder() / "videos";
        // Kept as a lambda so that each branch decides where the call runs: inside the try block
        // for 403, inside the expectation otherwise.
        auto generate = [&] {
            return media.client->generateVideo(prompt, media.sessionId, media.workspace, media.account,
                                               c.apiBase.value_or(media.apiBase()));
        };
        if (c.outcome == "403") {
            try {
                generate();
                ADD_FAILURE() << c.label;
            } catch (const MediaGenError& error) {
                EXPECT_EQ(error.kind(), MediaGenError::Kind::tierRestricted);
            }
            // The folder must already exist here, since is_empty throws for a missing path, but
            // neither a video nor a note may be in it.
            EXPECT_TRUE(fs::is_empty(videos)) << c.label;
        } else if (c.outcome == "mp4") {
            EXPECT_EQ(generate(), (videos / "1.mp4").string()) << c.label;
            EXPECT_EQ(contents(videos / "1.mp4"), "mp4 bytes") << c.label;
        } else {
            EXPECT_EQ(generate(), (videos / "1-request.md").string()) << c.label;
            EXPECT_EQ(
                contents(videos / "1-request.md"),
                "# Video generation request\n\nPrompt: a fox running\n\nVideo API did not return a file. The "
                "request was recorded for the session.")
                << c.label;
        }
    }
}

TEST(MediaGenClientVideo, RequestNamesTheModelAndPrompt) {
    MediaHarness media;
    media.server.enqueue("/v1/videos/generations", FakeReply::withBody(200, "mp4"));
    // One slash too many at the end of the base must not change the path, or the scripted reply
    // would not be found.
    media.client->generateVideo("clip", media.sessionId, media.workspace, media.account,
                                media.apiBase() + "/");
    const auto request = media.server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer key-123");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Unlike the image request, the video request does not carry the client version header.
    EXPECT_FALSE(request.header("x-zori-client-version"));
    EXPECT_EQ(Json::parse(request.body), (Json{{"model", "zori-imagine-video"}, {"prompt", "clip"}}));
}

} // namespace
} // namespace kestrune

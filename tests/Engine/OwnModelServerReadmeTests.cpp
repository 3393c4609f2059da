// The README's "Use your own model server", followed as a new user would: its config.toml example
// in a fresh agent home, no key anywhere, a prompt sent; a loopback server stands in for the user's.

#include "Engine/HeadlessHome.hpp"
#include "Model/Configuration/Toml.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The README's text between a "## " heading and the next one.
std::string readmeSection(const std::string& heading) {
    const std::string readme = readFileIfExists(KESTRUNE_FIXTURES_DIR "/../../README.md").value_or("");
    const std::size_t start = readme.find("\n## " + heading + "\n");
    if (start == std::string::npos)
        return {};
    const std::size_t end = readme.find("\n## ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The first fenced block of the given language.
std::string fencedBlock(const std::string& text, const std::string& language) {
    const std::string fence = "```" + language + "\n";
    const std::size_t start = text.find(fence);
    if (start == std::string::npos)
        return {};
    const std::size_t body = start + fence.size();
    return text.substr(body, text.find("```", body) - body);
}

TEST(OwnModelServerReadme, ItsExampleRunsAPromptWithoutAKeyAgainstTheServerItNames) {
    const std::string section = readmeSection("Use your own model server");
    ASSERT_FALSE(section.empty()) << "README.md has the section";
    for (const char* named : {"Settings → Models", "API base URL", "cli_chat_proxy_base_url",
                              "Enter API key…", "VEZ_API_KEY", "[models] default"})
        EXPECT_NE(section.find(named), std::string::npos) << named;

    const std::string example = fencedBlock(section, "toml");
    const auto base = tomlStringInText(example, "cli_chat_proxy_base_url", "endpoints");
    const auto model = tomlStringInText(example, "default", "models");
    ASSERT_TRUE(base && model) << example;
    // The example's server is ours: the same path on the loopback port the fake server got.
    const std::size_t path = base->find('/', base->find("://") + 3);
    ASSERT_NE(path, std::string::npos) << *base;
    FakeHttpServer server;
    const std::string ours = server.baseUrl() + base->substr(path);
    server.enqueue(base->substr(path) + "/chat/completions",
                   streamedInPieces("data: {\"choices\":[{\"delta\":{\"content\":\"Hello from your own "
                                    "server.\"}}]}\n\ndata: {\"choices\":[{\"delta\":{},\"finish_reason\":"
                                    "\"stop\"}]}\n\ndata: [DONE]\n\n"));

    HeadlessHome scratch;
    std::filesystem::create_directories(scratch.home);
    writeFileAtomically(scratch.home / "config.toml", replacingAll(example, *base, ours));
    const ProcessResult result = scratch.run({"Say", "hello"}, {{"VEZ_API_KEY", ""}});
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    EXPECT_NE(result.standardOutput.find("\nHello from your own server.\n"), std::string::npos)
        << result.standardOutput;

    // Its list asked first, as the window asks it; the server here gives none.
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().front().path, base->substr(path) + "/models");
    const std::vector<RecordedRequest> requests = chatRequests(server);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt) << "no made-up key";
    EXPECT_EQ(jsonString(*parseJson(requests[0].body), "model"), *model);
}

} // namespace

// A browser sign-in stored, the base URL set to a server of one's own (a loopback server here): the
// server sees the sign-in's token on no path the graph sends from until the user agreed for its host.

#include "Accounts/AccountsTestSupport.hpp"
#include "Engine/CoreServices.hpp"
#include "Inference/InferenceTestSupport.hpp"
#include "Tools/ToolsTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// The order of the members matters here: services is declared last, and its initializer calls
// options(), which reads dir and clock, so these must be built first. The constructor body runs
// when all members exist, so it can write the sign-in into the folder that services already uses.
struct OwnServerWithStoredSignIn {
    OwnServerWithStoredSignIn() {
        // The entry is filed under the issuer and the client id joined by "::". Its token expires
        // one hour after the virtual clock's present time.
        const std::string key =
            std::string(OAuthBrowserLogin::builtInIssuer) + "::" + std::string(OAuthBrowserLogin::clientId);
        const Json entry = {{"key", testkit::tokenExpiringAt(clock->now() + 1h)},
                            {"auth_mode", "oidc"},
                            {"user_id", "user-1"}};
        // services was built before this file existed, so load() has to be called after the write
        // to bring the sign-in into force.
        writeFileAtomically(services.paths().authFile(), Json{{key, entry}}.dump(2));
        services.auth()->load();
        services.config().setBaseURL(base);
        // Named, as the server's list is not known: only a named model is sent to it then.
        services.config().setDefaultModel("llama3.2:1b");
    }

    // Runs while services is being initialized and may therefore use only members declared above
    // it. Defaults and secrets live in memory, and openUrl does nothing, so no browser opens.
    CoreServices::Options options() {
        CoreServices::Options options;
        options.paths = ZoriPaths(dir / "zori", dir / "support");
        options.userHome = dir / "user";
        options.mainExecutor = std::make_shared<ManualExecutor>();
        options.clock = clock;
        options.defaults = std::make_shared<MemoryDefaults>();
        options.secrets = std::make_shared<MemorySecretStore>();
        options.openUrl = [](const std::string&) {};
        return options;
    }

    std::string signInToken() const { return services.auth()->currentAccessToken().value(); }

    void chat() {
        SampleRequest request;
        request.model = "llama3.2:1b";
        request.messages = {testkit::message(MessageRole::user, "Hi")};
        request.baseURL = base;
        request.sessionId = request.conversationId = "s1";
        testkit::drain(services.sampler()->stream(request));
    }

    // The name must belong to a registered tool, as the result of the lookup is used at once.
    void runTool(const std::string& name, const std::string& arguments) {
        services.tools().registry()->find(name)->run(arguments, testkit::toolContext(dir / "work"), {});
    }

    testkit::TempDir dir;
    // Declared before services so that it holds while services is built and, with members
    // destroyed in reverse order, until services is gone.
    testkit::ScopedEnv noEnvironmentKey{"VEZ_API_KEY", std::nullopt};
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    testkit::FakeHttpServer ownServer;
    std::string base = ownServer.baseUrl() + "/v1";
    CoreServices services{options()};
};

TEST(SignInDestination, AnOwnServerSeesTheSignInOnNoPathUntilTheUserAgreedForItsHost) {
    OwnServerWithStoredSignIn home;
    ASSERT_TRUE(home.services.auth()->browserIdentity()) << "the stored sign-in is in force";
    const std::string bearer = "Bearer " + home.signInToken();

    // The second loop takes the first three entries by index, so their order counts.
    const std::pair<const char*, std::function<void()>> paths[] = {
        {"chat", [&] { home.chat(); }},
        {"billing", [&] { home.services.billing().refresh(false); }},
        {"web_search", [&] { home.runTool("web_search", R"({"query": "kestrune"})"); }},
        {"image_gen", [&] { home.runTool("image_gen", R"({"prompt": "a fox"})"); }},
        {"image_edit", [&] { home.runTool("image_edit", R"({"image_path": "/a.png", "prompt": "bluer"})"); }},
        {"video_gen", [&] { home.runTool("video_gen", R"({"prompt": "a clip"})"); }},
    };
    for (const auto& [name, send] : paths) {
        // Only requests from this position on belong to the current path, which lets a failure
        // name its sender. A path that sends nothing passes too, as it has shown no token.
        const std::size_t before = home.ownServer.requests().size();
        send();
        const std::vector<RecordedRequest> requests = home.ownServer.requests();
        for (std::size_t i = before; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].header("Authorization"), std::nullopt) << name << " " << requests[i].path;
    }

    home.services.signInDestinations().answer(home.base, true);
    for (const auto& [name, send] : {paths[0], paths[1], paths[2]}) {
        const std::size_t before = home.ownServer.requests().size();
        send();
        const std::vector<RecordedRequest> requests = home.ownServer.requests();
        // After the agreement silence is no longer enough: a request must have arrived, and the
        // first new one must carry the token.
        ASSERT_GT(requests.size(), before) << name;
        EXPECT_EQ(requests[before].header("Authorization"), bearer) << name << " after the user agreed";
    }
}

} // namespace
} // namespace kestrune

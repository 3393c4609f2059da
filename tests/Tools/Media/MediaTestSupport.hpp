#pragma once

#include "Support/Base64.hpp"
#include "Support/Defaults.hpp"
#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "Tools/Media/MediaGenClient.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/TempDir.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testkit {

// A fixed bearer token, or no credential at all.
class FixedCredentials : public VendorCredentials {
  public:
    std::optional<std::string> token = "key-123";
    std::optional<BrowserIdentity> browser;

    std::string bearerToken(bool) override {
        if (!token)
            throw CredentialsUnavailable(
                "Not signed in. Use Sign in with browser or an API key in Settings.");
        return *token;
    }
    std::optional<BrowserIdentity> browserIdentity() const override { return browser; }
    bool isAuthenticated() const override { return token.has_value(); }
};

// Hands back a real JPEG from the fixtures and keeps the text of every picture asked for.
class FixtureRenderer : public PlaceholderImageRenderer {
  public:
    std::optional<std::string> renderJPEG(const PlaceholderImage& image) const override {
        std::lock_guard lock(mutex_);
        texts_.push_back(image.text);
        return readFixture("media/placeholder.jpg");
    }
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::vector<std::string> texts_;
};

inline const std::string& answerJpeg() {
    static const std::string bytes = readFixture("media/answer.jpg");
    return bytes;
}

// Standard Base64 with padding, as the service writes it.
inline std::string standardBase64(std::string_view bytes) {
    std::string text = base64UrlEncode(bytes);
    for (char& c : text)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    text.append((4 - text.size() % 4) % 4, '=');
    return text;
}

inline FakeReply imageReply(const std::string& bytes) {
    return FakeReply::withBody(200,
                               Json{{"data", Json::array({{{"b64_json", standardBase64(bytes)}}})}}.dump());
}

// A media client over the fake server, in a temporary home, for one session of one workspace. The
// fake server stands in for the vEZ service: a browser sign-in may go to it.
struct MediaHarness {
    explicit MediaHarness(bool withRenderer = true)
        : client(std::make_shared<MediaGenClient>(paths, makeCurlHttpClient(), counter,
                                                  withRenderer ? renderer : nullptr)) {
        destinations->answer(apiBase(), true);
    }

    std::string apiBase() const { return server.baseUrl() + "/v1"; }
    std::filesystem::path sessionFolder() const {
        return paths.sessionDirectory(workspace.string(), sessionId);
    }
    std::filesystem::path image(int number) const {
        return sessionFolder() / "images" / (std::to_string(number) + ".jpg");
    }
    std::string generateImage(const std::string& prompt = "a red fox") {
        return client->generateImage(prompt, sessionId, workspace, account, apiBase());
    }

    TempDir temp;
    ZoriPaths paths{temp / "home", temp / "support"};
    std::filesystem::path workspace = temp / "workspace";
    std::string sessionId = "session-1";
    FakeHttpServer server;
    FixedCredentials credentials;
    std::shared_ptr<SignInDestinations> destinations =
        std::make_shared<SignInDestinations>(std::make_shared<MemoryDefaults>());
    // `credentials` as the client sees it.
    DestinationCredentials account{std::shared_ptr<VendorCredentials>(std::shared_ptr<void>(), &credentials),
                                   destinations};
    std::shared_ptr<MediaGenCounter> counter = std::make_shared<MediaGenCounter>();
    std::shared_ptr<FixtureRenderer> renderer = std::make_shared<FixtureRenderer>();
    std::shared_ptr<MediaGenClient> client;
};

inline const std::string placeholderNote =
    "\n(Note: API returned no image \u2014 wrote local placeholder; check DiruzOdaz / model access.)";

} // namespace kestrune::testkit

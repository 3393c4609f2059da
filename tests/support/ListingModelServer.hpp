#pragma once

// A model server of one's own on loopback, as a real local server behaves: it lists its models under
// /v1/models and answers chat completions only for a model it lists; any other is refused with a 404
// and the server's own words.

#include "Support/Json.hpp"
#include "support/ChatStreamReplies.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace kestrune::testkit {

class ListingModelServer {
  public:
    explicit ListingModelServer(std::vector<std::string> models) : models_(std::move(models)) {
        Json data = Json::array();
        for (const std::string& id : models_) {
            data.push_back({{"id", id}, {"object", "model"}});
        }
        const std::string listing = Json{{"object", "list"}, {"data", data}}.dump();
        http_.answer("/v1/models",
                     [listing](const RecordedRequest&) { return FakeReply::withBody(200, listing); });
        http_.answer("/v1/chat/completions", [this](const RecordedRequest& request) {
            const std::string model = modelOf(request);
            if (std::ranges::find(models_, model) == models_.end()) {
                return FakeReply::withBody(
                    404, Json{{"error", {{"message", "model \"" + model + "\" not found"}}}}.dump(),
                    {{"Content-Type", "application/json"}});
            }
            return answerReply("Answered by " + model + ".");
        });
    }

    // Answers /v1/models with `listing` from now on instead of its models (a fixture of another server's
    // shape); one held by a gate is a list that hangs until the gate opens or the client gives up.
    void listWith(FakeReply listing) {
        http_.answer("/v1/models", [listing](const RecordedRequest&) { return listing; });
    }
    // The reply of a fixture in tests/fixtures/model-servers, with its status.
    static FakeReply listingFixture(const std::string& name, int status = 200) {
        const std::string type = name.ends_with(".json")   ? "application/json"
                                 : name.ends_with(".html") ? "text/html"
                                                           : "text/plain";
        return FakeReply::withBody(status, readFixture("model-servers/" + name), {{"Content-Type", type}});
    }

    // The base URL to configure: "http://127.0.0.1:<port>/v1".
    std::string baseUrl() const { return http_.baseUrl() + "/v1"; }
    FakeHttpServer& http() { return http_; }
    const FakeHttpServer& http() const { return http_; }

    // The model each chat request named, in order.
    std::vector<std::string> askedModels() const {
        std::vector<std::string> asked;
        for (const RecordedRequest& request : http_.requests()) {
            if (request.path == "/v1/chat/completions") {
                asked.push_back(modelOf(request));
            }
        }
        return asked;
    }

    static std::string modelOf(const RecordedRequest& request) {
        const std::optional<Json> body = parseJson(request.body);
        const Json* model = body && body->is_object() ? jsonFind(*body, "model") : nullptr;
        return model && model->is_string() ? model->get<std::string>() : std::string();
    }

  private:
    std::vector<std::string> models_;
    // Last: its threads answer from `models_`.
    FakeHttpServer http_;
};

} // namespace kestrune::testkit

#pragma once

#include "Inference/InferenceBackend.hpp"
#include "Model/Vendor/SignInDestinations.hpp"
#include "Model/Vendor/VendorCredentials.hpp"
#include "Support/Http.hpp"
#include "Support/ProducerThreads.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The client of the vendor's model API: one streamed POST per request, read as server-sent events.
// A base typed without "/v1" whose server has no chat-completions path there is tried again with "/v1"
// appended; the one that answered is used from then on, written to the log and told to the settings. One
// instance serves the whole run; every stream has its own producer thread, so streams of different sessions
// run side by side.
class SamplerClient {
  public:
    static constexpr std::string_view lineTooLongMessage =
        "The server sent a line longer than 8 MiB; the reply was abandoned.";

    static constexpr std::string_view missingKeyMessage =
        "Not signed in. Sign in or enter an API key in Settings → Account (or set VEZ_API_KEY). A server "
        "of your own that needs no key is set as the API base URL in Settings → Models.";

    // The ids a server of one's own listed when last asked for its models; none while its list is not
    // known.
    using ListedModels = std::function<std::optional<std::vector<std::string>>(const std::string& base)>;
    // The model the user named for their own server (config.toml's default model), if any.
    using NamedModel = std::function<std::optional<std::string>()>;
    // Why the last ask for an own server's list failed for a reason a model's id cannot mend (nothing
    // answers, a proxy refused, the key refused, a page instead of a list, a base that is no URL), in
    // words for the user; none when it is not known to have failed so.
    using ListFailure = std::function<std::optional<std::string>(const std::string& base)>;

    // With `listedModels`, a model that the user's own server does not list is never sent to it: the
    // stream fails with SamplerError::unlistedModel, which names the models it lists. While the server
    // lists none or its list is not known, only the model `namedModel` answers is sent. A list not known
    // for a reason `listFailure` gives is refused with its words: no model typed would help.
    SamplerClient(std::shared_ptr<const DestinationCredentials> credentials, std::shared_ptr<HttpClient> http,
                  ListedModels listedModels = {}, NamedModel namedModel = {}, ListFailure listFailure = {});
    // `destinations`, when given, keeps a browser sign-in's token from the servers it is not sent to.
    explicit SamplerClient(std::shared_ptr<VendorCredentials> credentials,
                           std::shared_ptr<HttpClient> http = makeCurlHttpClient(),
                           std::shared_ptr<const SignInDestinations> destinations = nullptr);

    // Returns at once. Dropping or cancelling the stream aborts the transfer in flight. The stream fails
    // with SamplerError, SamplingCancelled (the producer was stopped: this client went away, or the stop
    // came during the transfer), HttpError (the network) or JsonEncodeError (a request that cannot be
    // written).
    SampleStream stream(SampleRequest request);

    // The base that answered for `typed` (as configured) after "/v1" had to be added to it; none while
    // the base as typed is the one used.
    std::optional<std::string> answeringBase(std::string_view typed) const;

  private:
    void run(const SampleRequest& request, StreamContinuation<SampleEvent>& events, std::stop_token stop);
    // Sends the request to one base, resending once after a 401 with a refreshed token.
    void send(const SampleRequest& request, const std::string& base, const std::string& body,
              std::optional<std::string> token, VendorCredentials& credentials,
              StreamContinuation<SampleEvent>& events, const std::stop_token& stop);
    // None for an own server when no credential is in force: the request then goes without one.
    static std::optional<std::string> initialToken(VendorCredentials& credentials, std::string_view baseURL);
    std::string baseFor(const std::string& typed) const;
    // Throws SamplerError::unlistedModel when `typed` names an own server whose list lacks `model`, or
    // that lists nothing or no list is known of and `model` is not the one the user named.
    void refuseUnlistedModel(const std::string& typed, const std::string& model) const;

    std::shared_ptr<const DestinationCredentials> credentials_;
    std::shared_ptr<HttpClient> http_;
    ListedModels listedModels_;
    NamedModel namedModel_;
    ListFailure listFailure_;
    mutable std::mutex basesMutex_;
    // A base typed without "/v1" whose server answered only with it: typed base -> the one that answered.
    std::map<std::string, std::string> answeringBases_;
    // Last, so producers are stopped and joined before anything they use goes away.
    ProducerThreads producers_;
};

} // namespace kestrune

/*
 * Sends a sampling request to a model server and feeds the reply into an event stream that the
 * caller reads. Each request runs on a producer: the base URL and the model are checked first,
 * then a token is fetched and the body built, and only then is the request sent. A base without a
 * chat endpoint may be tried once more with /v1 added, and a base found that way is remembered
 * under a mutex for later requests. Each try may resend once with a refreshed token. Failures
 * travel as exceptions up to the producer, which ends the stream with them.
 */
#include "Inference/Http/SamplerClient.hpp"

#include "Inference/Http/SampleRequestBuilder.hpp"
#include "Inference/Http/SamplerReply.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Support/Log.hpp"
#include "Support/ServerBaseProblem.hpp"
#include "Support/ServerUrl.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// Once the producer is stopped, whatever ended the transfer reads as a cancellation.
std::exception_ptr streamFailure(std::exception_ptr failure, const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return std::make_exception_ptr(SamplerError::cancelled());
    }
    try {
        // Rethrowing is the way to look at the type behind an exception_ptr. Only an HttpError is
        // rewritten; a SamplerError or anything else lands in the empty catch-all and is returned
        // as it came.
        std::rethrow_exception(failure);
    } catch (const HttpError& error) {
        if (error.kind == HttpError::Kind::cancelled) {
            return std::make_exception_ptr(SamplerError::cancelled());
        }
        // The session shows the failure as it is described: in plain words where there are some.
        if (!error.plainWords.empty()) {
            return std::make_exception_ptr(HttpError(error.kind, error.plainWords, error.plainWords));
        }
    } catch (...) {
    }
    return failure;
}

// A 404 whose body is the server's own error about a model: the path answered, the model is not one
// the server knows. Said so, with the server's words, rather than taken for a missing endpoint.
std::optional<SamplerError> unknownModelError(const SamplerError& error, const std::string& model) {
    if (error.kind() != SamplerError::Kind::http || error.code() != 404) {
        return std::nullopt;
    }
    const std::optional<std::string> message = serverErrorMessage(error.body());
    // The server's message must mention a model, in any letter case; otherwise nullopt lets run go
    // on to treat the 404 as a missing path.
    if (!message || lowercased(*message).find("model") == std::string::npos) {
        return std::nullopt;
    }
    return SamplerError::http(404, error.body(),
                              "The model server does not know the model \"" + model + "\": " + *message +
                                  ". Choose or type another in Settings → Models.");
}

// Nothing answers chat requests at this base: a 404, or the error text some servers answer an unknown
// path with under a success status.
bool noChatPath(const SamplerError& error) {
    return (error.kind() == SamplerError::Kind::http && error.code() == 404) ||
           (error.kind() == SamplerError::Kind::replyError && saysUnknownEndpoint(error.body()));
}

} // namespace

SamplerClient::SamplerClient(std::shared_ptr<const DestinationCredentials> credentials,
                             std::shared_ptr<HttpClient> http, ListedModels listedModels,
                             NamedModel namedModel, ListFailure listFailure)
    : credentials_(std::move(credentials)), http_(std::move(http)), listedModels_(std::move(listedModels)),
      namedModel_(std::move(namedModel)), listFailure_(std::move(listFailure)) {}

SamplerClient::SamplerClient(std::shared_ptr<VendorCredentials> credentials, std::shared_ptr<HttpClient> http,
                             std::shared_ptr<const SignInDestinations> destinations)
    : SamplerClient(std::make_shared<DestinationCredentials>(std::move(credentials), std::move(destinations)),
                    std::move(http)) {}

SampleStream SamplerClient::stream(SampleRequest request) {
    auto [stream, events] = makeStream<SampleEvent>();
    // The closure owns the request but holds the client by plain pointer, so the client must
    // outlive its running producers. A normal return finishes the stream and an exception fails
    // it, so the reader learns of the end either way.
    producers_.start(events->stopToken(),
                     [this, request = std::move(request), events = events](std::stop_token stop) {
                         try {
                             run(request, *events, stop);
                             events->finish();
                         } catch (...) {
                             events->fail(streamFailure(std::current_exception(), stop));
                         }
                     });
    return std::move(stream);
}

std::optional<std::string> SamplerClient::initialToken(VendorCredentials& credentials,
                                                       std::string_view baseURL) {
    // There are three outcomes: a token; no value, for the user's own model server, which may need
    // no key; or an exception that says what is wrong. A failed refresh and an unsendable key are
    // reported even for an own server, because both tests come before the server check.
    try {
        return credentials.bearerToken(false);
    } catch (const CredentialsUnavailable& unavailable) {
        if (auto refreshFailure = unavailable.refreshFailure()) {
            throw SamplerError::http(401, "Session expired — sign in again. (" + *refreshFailure + ")");
        }
        // Sent without the key, the request would only draw a 401 that hides what is wrong.
        if (unavailable.isUnsendable()) {
            throw SamplerError::notAuthenticated(unavailable.what());
        }
    } catch (const std::exception&) {
    }
    if (isOwnModelServer(baseURL)) {
        return std::nullopt;
    }
    throw SamplerError::notAuthenticated(std::string(missingKeyMessage));
}

std::string SamplerClient::baseFor(const std::string& typed) const {
    // The key must have the form run stores, without trailing slashes; answeringBase trims its
    // argument for that reason. Both return copies, so nothing refers into the map once the lock
    // is released.
    std::lock_guard lock(basesMutex_);
    auto found = answeringBases_.find(typed);
    return found == answeringBases_.end() ? typed : found->second;
}

std::optional<std::string> SamplerClient::answeringBase(std::string_view typed) const {
    std::lock_guard lock(basesMutex_);
    auto found = answeringBases_.find(trimmingSlashes(typed));
    return found == answeringBases_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

void SamplerClient::refuseUnlistedModel(const std::string& typed, const std::string& model) const {
    // The check applies only to the user's own model server and only when a listing callback is
    // set; otherwise the model id is not judged here.
    if (!listedModels_ || !isOwnModelServer(typed)) {
        return;
    }
    const std::optional<std::vector<std::string>> listed = listedModels_(typed);
    const std::string server = shownUrl(typed);
    // No value means that no list could be had, an empty list that the server names no models.
    // Both fall through to the named model below; only a list with entries decides on its own.
    if (listed && !listed->empty()) {
        if (std::ranges::find(*listed, model) != listed->end()) {
            return;
        }
        std::string names;
        for (const std::string& id : *listed) {
            // For the ids a and b the text grows from "a" to "a", "b": the first pass adds only
            // the opening quote, later ones put a comma and a space before it.
            names += (names.empty() ? "\"" : ", \"") + id + "\"";
        }
        const std::string refused =
            model.empty() ? "No model is chosen for the model server at " + server
                          : "The model server at " + server + " does not list the model \"" + model + "\"";
        throw SamplerError::unlistedModel(
            refused + ", so nothing was sent. It lists " + names +
            ": pick one in Settings → Models, or in this session's model menu.");
    }
    // Nothing to go by but the user's word: a model they did not name may not exist there.
    const std::optional<std::string> named = namedModel_ ? namedModel_() : std::nullopt;
    if (named == model) {
        return;
    }
    // The list did not come for a reason of its own (nothing answers, the key refused, a page in its
    // place): that is what to mend, not the model's id.
    if (const std::optional<std::string> failure =
            !listed && listFailure_ ? listFailure_(typed) : std::nullopt) {
        throw SamplerError::unlistedModel("Nothing was sent to the model server at " + server +
                                          ": asking it for its models failed. " + *failure);
    }
    const std::string notNamed = !named ? "no model is named in Settings → Models"
                                 : model.empty()
                                     ? "no model is chosen for this session"
                                     : "\"" + model + "\" is not the model named in Settings → Models";
    throw SamplerError::unlistedModel(
        listed ? "The model server at " + server + " lists no models and " + notNamed +
                     ", so nothing was sent. Load or pull a model on the server, or type its id there."
               : "The model server at " + server + " has not listed its models and " + notNamed +
                     ", so nothing was sent. Type the model's id there, or pick one once the server lists "
                     "them.");
}

void SamplerClient::run(const SampleRequest& request, StreamContinuation<SampleEvent>& events,
                        std::stop_token stop) {
    // The slashes go first because typed is also the key of answeringBases_: a base written with
    // and without a trailing slash must find the same entry.
    const std::string typed = trimmingSlashes(request.baseURL);
    // A base that is no URL is what to mend first: its list could not have been asked for either.
    if (!SampleRequestBuilder::url(typed, request.backend)) {
        const std::optional<std::string> problem = serverBaseProblem(typed);
        throw problem ? SamplerError::invalidURL(*problem + " Set it in Settings \u2192 Models.")
                      : SamplerError::invalidURL();
    }
    refuseUnlistedModel(typed, request.model);
    CredentialsForDestination credentials = credentials_->toward(typed);
    auto token = initialToken(credentials, request.baseURL);
    const auto body = SampleRequestBuilder::body(request);
    const std::string base = baseFor(typed);
    // The second try is for a typed base only: one already replaced by a remembered base, or whose
    // path ends in /v1 in any letter case, gets a single attempt. A path of /api may therefore
    // lead on to /api/v1, while /api/V1 leads to nothing further.
    const bool mayAddVersion = base == typed && !lowercased(urlPath(typed)).ends_with("/v1");
    try {
        send(request, base, body, token, credentials, events, stop);
        return;
    } catch (const SamplerError& error) {
        // This has to come before noChatPath, which a 404 about an unknown model would satisfy
        // too; the user would then be sent to mend the URL instead of the model.
        if (auto unknown = unknownModelError(error, request.model)) {
            throw *unknown;
        }
        if (!mayAddVersion || !noChatPath(error)) {
            throw;
        }
    }
    const std::string versioned = urlWithPath(typed, "/v1");
    try {
        send(request, versioned, body, token, credentials, events, stop);
    } catch (const SamplerError& error) {
        if (auto unknown = unknownModelError(error, request.model)) {
            throw *unknown;
        }
        if (noChatPath(error)) {
            const std::string neither = "No chat-completions endpoint at " +
                                        shownUrl(*SampleRequestBuilder::url(typed, request.backend)) +
                                        " or " +
                                        shownUrl(*SampleRequestBuilder::url(versioned, request.backend)) +
                                        ". Check the API base URL in Settings → Models.";
            throw error.kind() == SamplerError::Kind::http ? SamplerError::http(404, error.body(), neither)
                                                           : SamplerError::replyError(neither);
        }
        throw;
    }
    {
        // Reached only when the versioned send returned without an exception, so a failed try
        // leaves the map as it was and the next request starts from the typed base again. The
        // block releases the lock before the log line is written.
        std::lock_guard lock(basesMutex_);
        answeringBases_[typed] = versioned;
    }
    logLine("The model server at " + shownUrl(typed) + " has no chat-completions path; " +
            shownUrl(versioned) + " answered and is used from now on.");
}

void SamplerClient::send(const SampleRequest& request, const std::string& base, const std::string& body,
                         std::optional<std::string> token, VendorCredentials& credentials,
                         StreamContinuation<SampleEvent>& events, const std::stop_token& stop) {
    // The dereference needs a base that passes SampleRequestBuilder::url; run has tested the typed
    // one before it calls this.
    const std::string url = *SampleRequestBuilder::url(base, request.backend);
    // One resend, with a forcibly refreshed token, after the server refused the first one.
    for (bool isResend : {false, true}) {
        // A fresh reply for each pass keeps what was read of a refusal out of the resend. It is
        // declared outside the try because it is still needed after the transfer, in the handler
        // and for finish.
        SamplerReply reply(events, stop,
                           isOwnModelServer(request.baseURL) ? std::optional<std::string>(base)
                                                             : std::nullopt);
        try {
            http_->stream(
                SampleRequestBuilder::httpRequest(request, url, body, token),
                [&reply](int status, const std::vector<HttpHeader>& headers) {
                    reply.onResponse(status, headers);
                },
                [&reply](std::string_view chunk) { return reply.onData(chunk); }, stop);
        } catch (const HttpError& error) {
            // Once the reply's end has been read, a connection that breaks after it takes nothing away.
            if (error.kind == HttpError::Kind::cancelled || !reply.endedBeforeTheBreak()) {
                throw;
            }
        }
        // False ends the call here. True leads to the refusal checks below, which go from the
        // causes a new token cannot cure to the one it can.
        if (!reply.finish()) {
            return;
        }
        // The server's own words on why it refused, where it gave some.
        const std::string because = reply.serverWords() ? " (" + *reply.serverWords() + ")" : std::string();
        // For such a URL httpRequest leaves the bearer token out, so refreshing it could not
        // change the answer.
        if (hasUserInfo(base)) {
            throw SamplerError::http(401, "The server at " + shownUrl(base) +
                                              " refused the user name and password in its URL" + because +
                                              ". Check them in the API base URL in Settings → Models.");
        }
        if (!token) {
            throw SamplerError::http(401, "The server at " + shownUrl(base) + " asks for an API key" +
                                              because +
                                              ". Enter it in Settings → Account → "
                                              "Enter API key… (or set VEZ_API_KEY).");
        }
        // On the second pass the token is already the refreshed one, so another refresh is not
        // tried. With this throw the loop never runs out after its last pass: it has returned or
        // thrown by then.
        if (isResend) {
            throw SamplerError::http(401, "Unauthorized" + because +
                                              " — re-authenticate or set API key in Settings.");
        }
        try {
            token = credentials.bearerToken(true);
        } catch (const std::exception&) {
            throw SamplerError::http(401,
                                     "Unauthorized — session expired. Sign in with browser in Settings.");
        }
    }
}

} // namespace kestrune

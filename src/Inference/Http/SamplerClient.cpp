#include "Inference/Http/SamplerClient.hpp"

#include "Inference/Http/SampleRequestBuilder.hpp"
#include "Inference/Http/SamplerReply.hpp"

namespace kestrune {

SamplerClient::SamplerClient(std::shared_ptr<AccessTokenProvider> auth, std::shared_ptr<HttpClient> http)
    : auth_(std::move(auth)), http_(std::move(http)) {}

SampleStream SamplerClient::stream(SampleRequest request) {
    auto [stream, events] = makeStream<SampleEvent>();
    producers_.start(events->stopToken(),
                     [this, request = std::move(request), events = events](std::stop_token stop) {
                         try {
                             run(request, *events, stop);
                             events->finish();
                         } catch (const std::exception& error) {
                             events->fail(error.what());
                         }
                     });
    return std::move(stream);
}

std::string SamplerClient::initialToken() {
    try {
        return auth_->validAccessToken(false);
    } catch (const AccessTokenUnavailable& unavailable) {
        if (unavailable.refreshFailure) {
            throw SamplerError::http(401, "Session expired — sign in again. (" + *unavailable.refreshFailure +
                                              ")");
        }
        throw SamplerError::notAuthenticated();
    } catch (const std::exception&) {
        throw SamplerError::notAuthenticated();
    }
}

void SamplerClient::run(const SampleRequest& request, StreamContinuation<SampleEvent>& events,
                        std::stop_token stop) {
    auto token = initialToken();
    auto url = SampleRequestBuilder::url(request);
    if (!url) {
        throw SamplerError::invalidURL();
    }
    const auto body = SampleRequestBuilder::body(request);

    // One resend, with a forcibly refreshed token, after the server refused the first one.
    for (bool isResend : {false, true}) {
        SamplerReply reply(events, stop);
        http_->stream(
            SampleRequestBuilder::httpRequest(request, *url, body, token),
            [&reply](int status, const std::vector<HttpHeader>&) { reply.onResponse(status); },
            [&reply](std::string_view chunk) { return reply.onData(chunk); }, stop);
        if (!reply.finish()) {
            return;
        }
        if (isResend) {
            throw SamplerError::http(401, "Unauthorized — re-authenticate or set API key in Settings.");
        }
        try {
            token = auth_->validAccessToken(true);
        } catch (const std::exception&) {
            throw SamplerError::http(401,
                                     "Unauthorized — session expired. Sign in with browser in Settings.");
        }
    }
}

} // namespace kestrune

#include "Inference/Http/SamplerClient.hpp"

#include "Inference/Http/SampleRequestBuilder.hpp"
#include "Inference/Http/SamplerReply.hpp"

namespace kestrune {

namespace {

// Once the producer is stopped, whatever ended the transfer reads as a cancellation.
std::exception_ptr streamFailure(std::exception_ptr failure, const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return std::make_exception_ptr(SamplerError::cancelled());
    }
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& error) {
        if (error.kind == HttpError::Kind::cancelled) {
            return std::make_exception_ptr(SamplerError::cancelled());
        }
    } catch (...) {
    }
    return failure;
}

} // namespace

SamplerClient::SamplerClient(std::shared_ptr<VendorCredentials> credentials, std::shared_ptr<HttpClient> http)
    : credentials_(std::move(credentials)), http_(std::move(http)) {}

SampleStream SamplerClient::stream(SampleRequest request) {
    auto [stream, events] = makeStream<SampleEvent>();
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

std::string SamplerClient::initialToken() {
    try {
        return credentials_->bearerToken(false);
    } catch (const CredentialsUnavailable& unavailable) {
        if (auto refreshFailure = unavailable.refreshFailure()) {
            throw SamplerError::http(401, "Session expired — sign in again. (" + *refreshFailure + ")");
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
            token = credentials_->bearerToken(true);
        } catch (const std::exception&) {
            throw SamplerError::http(401,
                                     "Unauthorized — session expired. Sign in with browser in Settings.");
        }
    }
}

} // namespace kestrune

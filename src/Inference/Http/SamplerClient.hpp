#pragma once

#include "Inference/AccessTokenProvider.hpp"
#include "Inference/InferenceBackend.hpp"
#include "Support/Http.hpp"
#include "Support/ProducerThreads.hpp"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrune {

// The client of the vendor's model API: one streamed POST per request, read as server-sent events.
// One instance serves the whole run; every stream has its own producer thread, so streams of different
// sessions run side by side.
class SamplerClient {
  public:
    static constexpr std::string_view lineTooLongMessage =
        "The server sent a line longer than 8 MiB; the reply was abandoned.";

    explicit SamplerClient(std::shared_ptr<AccessTokenProvider> auth,
                           std::shared_ptr<HttpClient> http = makeCurlHttpClient());

    // Returns at once. Dropping or cancelling the stream aborts the transfer in flight.
    SampleStream stream(SampleRequest request);

  private:
    void run(const SampleRequest& request, StreamContinuation<SampleEvent>& events, std::stop_token stop);
    std::string initialToken();

    std::shared_ptr<AccessTokenProvider> auth_;
    std::shared_ptr<HttpClient> http_;
    // Last, so producers are stopped and joined before anything they use goes away.
    ProducerThreads producers_;
};

} // namespace kestrune

#pragma once

#include "Inference/InferenceBackend.hpp"
#include "Model/Vendor/VendorCredentials.hpp"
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

    explicit SamplerClient(std::shared_ptr<VendorCredentials> credentials,
                           std::shared_ptr<HttpClient> http = makeCurlHttpClient());

    // Returns at once. Dropping or cancelling the stream aborts the transfer in flight. The stream fails
    // with SamplerError, SamplingCancelled (the producer was stopped: this client went away, or the stop
    // came during the transfer), HttpError (the network) or JsonEncodeError (a request that cannot be
    // written).
    SampleStream stream(SampleRequest request);

  private:
    void run(const SampleRequest& request, StreamContinuation<SampleEvent>& events, std::stop_token stop);
    std::string initialToken();

    std::shared_ptr<VendorCredentials> credentials_;
    std::shared_ptr<HttpClient> http_;
    // Last, so producers are stopped and joined before anything they use goes away.
    ProducerThreads producers_;
};

} // namespace kestrune

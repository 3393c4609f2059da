/*
 * Supplies a system model that can never answer: availability gives a reason, a session can still
 * be made, and the failure shows only when an answer is asked for. respond throws at once, while
 * streamResponse returns a stream that throws on its first read. Both throw the same error of kind
 * generation, so isCancellation() is false for it.
 */
#include "Platform/OnDeviceModel.hpp"

namespace kestrune {

namespace {

// Linux offers no system language model, so no device here is eligible for one.
class LinuxOnDeviceModel : public OnDeviceModel {
  public:
    OnDeviceAvailability availability() const override {
        return OnDeviceAvailability::unavailable("deviceNotEligible");
    }

    std::unique_ptr<OnDeviceSession> makeSession(const std::string&) override {
        return std::make_unique<UnavailableSession>();
    }

  private:
    class UnavailableSession : public OnDeviceSession {
      public:
        std::unique_ptr<OnDeviceResponseStream> streamResponse(const std::string&,
                                                               const OnDeviceGenerationOptions&) override {
            return std::make_unique<FailingStream>();
        }
        OnDeviceResponse respond(const std::string&, const OnDeviceGenerationOptions&,
                                 std::stop_token) override {
            throw unavailable();
        }

      private:
        class FailingStream : public OnDeviceResponseStream {
          public:
            std::optional<OnDeviceResponse> nextSnapshot(std::stop_token) override { throw unavailable(); }
        };

        static OnDeviceModelError unavailable() {
            return {OnDeviceModelError::Kind::generation,
                    "The on-device model is not available on this system."};
        }
    };
};

} // namespace

std::shared_ptr<OnDeviceModel> systemOnDeviceModel() {
    // Built at the first call and shared from then on; the language makes this initialisation
    // thread-safe, and the class holds no state.
    static const auto model = std::make_shared<LinuxOnDeviceModel>();
    return model;
}

} // namespace kestrune

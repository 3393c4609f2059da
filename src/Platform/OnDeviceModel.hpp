#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace kestrune {

// The operating system's own language model, as far as the on-device provider uses it: whether it can
// answer, and sessions that answer a prompt either as a stream of cumulative snapshots or in one piece.
// Linux has no such model; the system one reports itself unavailable and tests script their own.

struct OnDeviceAvailability {
    bool isAvailable = false;
    // The platform's own description of why the model cannot answer ("deviceNotEligible",
    // "appleIntelligenceNotEnabled", "modelNotReady", ...); empty when available.
    std::string unavailableReason;

    static OnDeviceAvailability available() { return {true, {}}; }
    static OnDeviceAvailability unavailable(std::string reason) { return {false, std::move(reason)}; }
    bool operator==(const OnDeviceAvailability&) const = default;
};

// Absent values leave the choice to the platform.
struct OnDeviceGenerationOptions {
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;
    bool operator==(const OnDeviceGenerationOptions&) const = default;
};

// A response or snapshot as the platform hands it over: its text content when it exposes one, and its
// textual description.
struct OnDeviceResponse {
    std::optional<std::string> content;
    std::string description;
};

// A failed generation; what() is the platform's localized description.
class OnDeviceModelError : public std::runtime_error {
  public:
    enum class Kind { generation, cancelled };

    OnDeviceModelError(Kind kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}
    static OnDeviceModelError cancelled() { return {Kind::cancelled, "The operation was cancelled."}; }

    bool isCancellation() const { return kind_ == Kind::cancelled; }

  private:
    Kind kind_;
};

// Snapshots of one streamed answer, each holding the whole answer so far.
class OnDeviceResponseStream {
  public:
    virtual ~OnDeviceResponseStream() = default;
    // The next snapshot; nullopt at the end. Throws OnDeviceModelError.
    virtual std::optional<OnDeviceResponse> nextSnapshot(std::stop_token stop) = 0;
};

class OnDeviceSession {
  public:
    virtual ~OnDeviceSession() = default;
    // Starts the answer; failures surface while reading the snapshots.
    virtual std::unique_ptr<OnDeviceResponseStream>
    streamResponse(const std::string& prompt, const OnDeviceGenerationOptions& options) = 0;
    // The complete answer. Throws OnDeviceModelError.
    virtual OnDeviceResponse respond(const std::string& prompt, const OnDeviceGenerationOptions& options,
                                     std::stop_token stop) = 0;
};

class OnDeviceModel {
  public:
    virtual ~OnDeviceModel() = default;
    virtual OnDeviceAvailability availability() const = 0;
    // A session with these instructions and no tools.
    virtual std::unique_ptr<OnDeviceSession> makeSession(const std::string& instructions) = 0;
};

// The system's default model. On Linux it is never available.
std::shared_ptr<OnDeviceModel> systemOnDeviceModel();

} // namespace kestrune

#pragma once

#include "Platform/OnDeviceModel.hpp"

#include <string>
#include <string_view>

namespace kestrune {

// Whether the on-device provider can answer on this system, with the texts the window shows for it.
class AppleIntelligenceSupport {
  public:
    enum class Case { unavailable, requiresMacOS27, available };

    static AppleIntelligenceSupport unavailable(std::string reason) {
        return {Case::unavailable, std::move(reason)};
    }
    static AppleIntelligenceSupport requiresMacOS27() { return {Case::requiresMacOS27, {}}; }
    static AppleIntelligenceSupport available() { return {Case::available, {}}; }

    // requiresMacOS27 on every system too old for the framework (all of Linux); otherwise the system
    // model's availability.
    static AppleIntelligenceSupport current();
    static AppleIntelligenceSupport evaluate(bool systemSupportsModel, const OnDeviceModel& model);
    // The user-facing text for the platform's description of why the model is unavailable.
    static std::string reasonText(std::string_view platformDescription);

    bool isAvailable() const { return case_ == Case::available; }
    std::string statusLabel() const;
    std::string detail() const;
    // The error an answer ends with while the model cannot answer: the detail, or where it gives none
    // (a system without the framework), a plain notice.
    std::string unavailableText() const;

    bool operator==(const AppleIntelligenceSupport&) const = default;

  private:
    AppleIntelligenceSupport(Case supportCase, std::string reason)
        : case_(supportCase), reason_(std::move(reason)) {}

    Case case_;
    std::string reason_;
};

} // namespace kestrune

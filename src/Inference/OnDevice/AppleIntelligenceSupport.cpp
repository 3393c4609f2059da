/*
 * Turns the platform's model availability into one of three cases with texts for the user.
 * evaluate() settles the case and, for an unavailable model, stores the translated reason; the
 * accessors then only read that result. The router and the on-device backend end a refused call
 * with unavailableText().
 */
#include "Inference/OnDevice/AppleIntelligenceSupport.hpp"

#include "Inference/SystemOS.hpp"
#include "Support/Text.hpp"

namespace kestrune {

AppleIntelligenceSupport AppleIntelligenceSupport::current() {
    // Whatever systemOnDeviceModel() returns lives until evaluate() is done, and the result holds
    // only a case and a string, so it keeps no reference to the model.
    return evaluate(SystemOS::isMacOS27OrLater(), *systemOnDeviceModel());
}

AppleIntelligenceSupport AppleIntelligenceSupport::evaluate(bool systemSupportsModel,
                                                            const OnDeviceModel& model) {
    // Decided first, so the model is not asked about its availability on a system without the
    // framework.
    if (!systemSupportsModel) {
        return requiresMacOS27();
    }
    auto availability = model.availability();
    if (availability.isAvailable) {
        return available();
    }
    return unavailable(reasonText(availability.unavailableReason));
}

std::string AppleIntelligenceSupport::reasonText(std::string_view platformDescription) {
    // Lowercase substrings are compared, so "appleIntelligenceNotEnabled" matches "notenabled"
    // whatever surrounds it. An unmatched description is shown in its original case at the end of
    // the general text.
    auto description = lowercased(platformDescription);
    if (description.find("notenabled") != std::string::npos) {
        return "Turn on Apple Intelligence in system settings, then try again.";
    }
    if (description.find("devicenoteligible") != std::string::npos) {
        return "This computer doesn\u2019t support Apple Intelligence.";
    }
    if (description.find("modelnotready") != std::string::npos) {
        return "Apple Intelligence is still downloading or preparing. Try again shortly.";
    }
    return "Apple Intelligence unavailable. Check system settings \u2192 Apple Intelligence. (" +
           std::string(platformDescription) + ")";
}

std::string AppleIntelligenceSupport::statusLabel() const {
    switch (case_) {
    case Case::unavailable:
        return "Unavailable";
    case Case::requiresMacOS27:
        return {};
    case Case::available:
        return "Available";
    }
    return {};
}

std::string AppleIntelligenceSupport::detail() const {
    switch (case_) {
    case Case::unavailable:
        return reason_;
    // The empty text is what makes unavailableText() choose its plain notice.
    case Case::requiresMacOS27:
        return {};
    case Case::available:
        return "Apple Intelligence is ready (on\u2011device + Private Cloud Compute). Screenshots and images "
               "from the composer are included when you attach them.";
    }
    return {};
}

// Useful only for the two cases that cannot answer; for an available model it would return the
// ready text.
std::string AppleIntelligenceSupport::unavailableText() const {
    auto text = detail();
    return text.empty() ? "Apple Intelligence is not available." : text;
}

} // namespace kestrune

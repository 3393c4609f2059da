/*
 * Renders an event as its case name followed by its values in parentheses. The visitor picks the
 * overload for whichever alternative the payload holds, and text is inserted unescaped, so line
 * feeds in it stay in the result.
 */
#include "Inference/SampleEvent.hpp"

namespace kestrune {

std::string describe(const SampleEvent& event) {
    // std::visit needs a call for each alternative of Payload, so a new event case does not
    // compile until it has an overload here.
    struct Describer {
        std::string operator()(const SampleEvent::TextDelta& e) const { return "textDelta(" + e.text + ")"; }
        // The field is not shown, so two unequal thinking deltas can read the same.
        std::string operator()(const SampleEvent::ThinkingDelta& e) const {
            return "thinkingDelta(" + e.text + ")";
        }
        std::string operator()(const SampleEvent::ToolCallStart& e) const {
            return "toolCallStart(" + e.id + ", " + e.name + ")";
        }
        std::string operator()(const SampleEvent::ToolCallArgsDelta& e) const {
            return "toolCallArgsDelta(" + e.id + ", " + e.jsonDelta + ")";
        }
        std::string operator()(const SampleEvent::ToolCallFinish& e) const {
            return "toolCallFinish(" + e.call.id + ", " + e.call.name + ", " + e.call.argumentsJSON + ")";
        }
        std::string operator()(const SampleEvent::Usage& e) const {
            // A missing count shows as a dash, distinct from a reported zero: input 12 without
            // output gives "usage(12, -)".
            auto count = [](const std::optional<long long>& value) {
                return value ? std::to_string(*value) : std::string("-");
            };
            return "usage(" + count(e.input) + ", " + count(e.output) + ")";
        }
        std::string operator()(const SampleEvent::Finished& e) const {
            return "finished(" + e.finishReason.value_or("-") + ")";
        }
        std::string operator()(const SampleEvent::RefusalDelta& e) const {
            return "refusalDelta(" + e.text + ")";
        }
        std::string operator()(const SampleEvent::UnreadableChunk&) const { return "unreadableChunk"; }
    };
    return std::visit(Describer{}, event.payload);
}

} // namespace kestrune

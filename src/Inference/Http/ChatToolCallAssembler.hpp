#pragma once

#include "Inference/InferenceBackend.hpp"
#include "Support/Json.hpp"

#include <functional>
#include <map>
#include <string>

namespace kestrune {

// Builds chat-completions tool calls from their streamed fragments, keyed by the fragment index.
//
// The id a consumer sees is fixed once an event has carried it: a later fragment with an empty id never
// wipes it, and argument text that arrives before the call has any id is held back and handed over as
// soon as the id is known (from the server, or made when the name arrives), so no delta is ever keyed
// by an id the call will not keep. Some servers send fragments without an index: those continue the
// call begun last, and one naming an id other than that call's begins a new call. Arguments a server
// sends as a JSON object rather than as text are taken as that object's compact text.
class ChatToolCallAssembler {
  public:
    using Emit = std::function<void(SampleEvent)>;

    // One element of a delta's "tool_calls" list.
    void addFragment(const Json& fragment, const Emit& emit);
    // The finish reason: every named call, by index, as a toolCallFinish; nameless ones are dropped.
    void finishAll(const Emit& emit);
    // Calls begun but not finished.
    bool hasOpenCalls() const { return !slots_.empty(); }
    // Every open call has a name and arguments that are one whole JSON value: nothing was cut off.
    bool openCallsAreWhole() const;

  private:
    struct Slot {
        std::string id;
        std::string name;
        std::string arguments;
        // Argument text not yet handed over because the call had no id.
        std::string heldArguments;
        // The last non-empty id the server sent for this call.
        std::string serverId;
        // An event has carried `id`; it no longer changes.
        bool idSettled = false;
    };

    static void settle(Slot& slot, const Emit& emit);
    long long slotIndex(const Json& fragment, const std::string& serverId);

    std::map<long long, Slot> slots_;
    // Where fragments without an index go.
    long long unindexedSlot_ = 0;
};

} // namespace kestrune

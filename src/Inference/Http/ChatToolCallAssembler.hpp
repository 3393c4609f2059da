#pragma once

#include "Inference/InferenceBackend.hpp"
#include "Support/Json.hpp"

#include <functional>
#include <map>
#include <string>

namespace kestrune {

// Builds chat-completions tool calls from their streamed fragments, keyed by the fragment index and the
// id the server gives each call.
//
// The id a consumer sees is fixed once an event has carried it: a later fragment with an empty id never
// wipes it, and argument text that arrives before the call has any id is held back and handed over as
// soon as the id is known (from the server, or made when the name arrives), so no delta is ever keyed
// by an id the call will not keep. A fragment naming an id other than the one its index holds begins
// a new call (some servers send every call at index 0, each with its own id). Some servers send
// fragments without an index: those go to the call their id names, else continue the call begun last.
// Arguments a server sends as a JSON object rather than as text are taken as that object's compact
// text.
class ChatToolCallAssembler {
  public:
    using Emit = std::function<void(SampleEvent)>;

    // One element of a delta's "tool_calls" list.
    void addFragment(const Json& fragment, const Emit& emit);
    // The finish reason: every named call, by index (calls sharing one in the order begun), as a
    // toolCallFinish; nameless ones are dropped.
    void finishAll(const Emit& emit);
    // Calls begun but not finished.
    bool hasOpenCalls() const { return !slots_.empty(); }
    // Every open call has a name and arguments that are one whole JSON value: nothing was cut off.
    bool openCallsAreWhole() const;

  private:
    struct Slot {
        // The server's index for the call, or its place among calls sent without one.
        long long index = 0;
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
    // The call a fragment continues or begins, by the order calls were begun.
    std::size_t slotFor(const Json& fragment, const std::string& serverId);
    std::size_t beginSlot(long long index);

    // Calls in the order begun.
    std::map<std::size_t, Slot> slots_;
    // The call each fragment index currently continues.
    std::map<long long, std::size_t> byIndex_;
    // Where fragments without an index or a known id go.
    std::size_t unindexedSlot_ = 0;
    bool hasUnindexedSlot_ = false;
};

} // namespace kestrune

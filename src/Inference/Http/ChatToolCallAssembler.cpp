/*
 * Gathers streamed pieces of tool calls into slots and emits start, argument and finish events for
 * them. addFragment has slotFor pick or begin the slot, then takes in the id, name and argument
 * text in that order, since the later steps depend on the id. Text without an id waits in the slot
 * until settle hands it over. finishAll emits the complete calls and clears the slots and both
 * ways of finding them, so the object can take another round.
 */
#include "Inference/Http/ChatToolCallAssembler.hpp"

#include "Support/Uuid.hpp"

#include <algorithm>
#include <vector>

namespace kestrune {

// Keys count up from the largest one in use, so the map's order is the order of beginning even
// when two calls share an index. Two calls both sent at index 0 get keys 0 and 1.
std::size_t ChatToolCallAssembler::beginSlot(long long index) {
    const std::size_t key = slots_.empty() ? 0 : slots_.rbegin()->first + 1;
    slots_[key].index = index;
    return key;
}

std::size_t ChatToolCallAssembler::slotFor(const Json& fragment, const std::string& serverId) {
    // A call already begun under another id: the server reuses an index for a second call.
    const auto namesAnotherCall = [&](std::size_t key) {
        const auto& slot = slots_.at(key);
        // A missing id on either side is no conflict, so fragments without an id continue the
        // call, and a call begun without one can still receive it.
        return !serverId.empty() && !slot.serverId.empty() && slot.serverId != serverId;
    };
    if (auto found = fragment.find("index"); found != fragment.end() && found->is_number_integer()) {
        const auto index = found->get<long long>();
        auto current = byIndex_.find(index);
        if (current == byIndex_.end() || namesAnotherCall(current->second)) {
            byIndex_[index] = beginSlot(index);
        }
        return byIndex_[index];
    }
    // Without an index, a fragment goes to the call its id names (the latest with that id), else to the
    // call begun last.
    if (!serverId.empty()) {
        // Searches from the newest slot back and includes calls begun with an index. A match also
        // becomes the target for later fragments that have neither index nor id.
        for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot) {
            if (slot->second.serverId == serverId) {
                unindexedSlot_ = slot->first;
                hasUnindexedSlot_ = true;
                return unindexedSlot_;
            }
        }
    }
    if (!hasUnindexedSlot_ || namesAnotherCall(unindexedSlot_)) {
        // The slot count is read before the new slot is added, so the first call gets index 0 and
        // the next 1.
        unindexedSlot_ = beginSlot(static_cast<long long>(slots_.size()));
        hasUnindexedSlot_ = true;
    }
    return unindexedSlot_;
}

void ChatToolCallAssembler::addFragment(const Json& fragment, const Emit& emit) {
    std::string serverId;
    if (auto id = fragment.find("id"); id != fragment.end() && id->is_string()) {
        serverId = id->get<std::string>();
    }
    Slot& slot = slots_.at(slotFor(fragment, serverId));

    if (!serverId.empty()) {
        slot.serverId = serverId;
        // Until an event has carried the id, a later one may replace it. Afterwards only serverId
        // changes, which slotFor uses for matching.
        if (!slot.idSettled) {
            slot.id = serverId;
            if (!slot.heldArguments.empty()) {
                settle(slot, emit);
            }
        }
    }

    auto function = fragment.find("function");
    if (function == fragment.end() || !function->is_object()) {
        return;
    }
    if (auto name = function->find("name"); name != function->end() && name->is_string()) {
        const auto& text = name->get_ref<const std::string&>();
        // Only the first non-empty name counts, so a server that repeats it does not start the
        // call twice.
        if (!text.empty() && slot.name.empty()) {
            if (slot.id.empty()) {
                slot.id = "call_" + std::to_string(slot.index) + "_" + makeUuid().substr(0, 8);
            }
            slot.name = text;
            // The start event goes out before settle releases held text, so the consumer knows the
            // call by then.
            emit(SampleEvent::toolCallStart(slot.id, slot.name));
            settle(slot, emit);
        }
    }
    auto arguments = function->find("arguments");
    if (arguments == function->end() || !(arguments->is_string() || arguments->is_object())) {
        return;
    }
    // The replace handler swaps invalid UTF-8 for a substitute character; the default one would
    // throw.
    const std::string text = arguments->is_string()
                                 ? arguments->get<std::string>()
                                 : arguments->dump(-1, ' ', false, Json::error_handler_t::replace);
    // arguments keeps the full text for the finish event, while heldArguments keeps just the part
    // not yet emitted.
    slot.arguments += text;
    if (slot.id.empty()) {
        slot.heldArguments += text;
    } else {
        settle(slot, emit);
        emit(SampleEvent::toolCallArgsDelta(slot.id, text));
    }
}

void ChatToolCallAssembler::settle(Slot& slot, const Emit& emit) {
    slot.idSettled = true;
    if (!slot.heldArguments.empty()) {
        emit(SampleEvent::toolCallArgsDelta(slot.id, std::move(slot.heldArguments)));
        slot.heldArguments.clear();
    }
}

bool ChatToolCallAssembler::openCallsAreWhole() const {
    for (const auto& [index, slot] : slots_) {
        // Empty arguments are not valid JSON, so a call counts as whole with "{}" but not with "".
        if (slot.name.empty() || !Json::accept(slot.arguments)) {
            return false;
        }
    }
    return true;
}

void ChatToolCallAssembler::finishAll(const Emit& emit) {
    std::vector<Slot*> ordered;
    for (auto& [key, slot] : slots_) {
        ordered.push_back(&slot);
    }
    // The stable sort keeps the order of beginning among equal indexes: calls begun with indexes
    // 1, 0, 0 finish as second, third, first.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Slot* left, const Slot* right) { return left->index < right->index; });
    for (Slot* slot : ordered) {
        if (!slot->name.empty()) {
            emit(SampleEvent::toolCallFinish(ToolCallSpec{slot->id, slot->name, std::move(slot->arguments)}));
        }
    }
    slots_.clear();
    byIndex_.clear();
    // A flag left set would point slotFor at a slot that is gone, and slots_.at would throw.
    hasUnindexedSlot_ = false;
}

} // namespace kestrune

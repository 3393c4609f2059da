#include "Inference/Http/ChatToolCallAssembler.hpp"

#include "Support/Uuid.hpp"

namespace kestrune {

long long ChatToolCallAssembler::slotIndex(const Json& fragment, const std::string& serverId) {
    if (auto found = fragment.find("index"); found != fragment.end() && found->is_number_integer()) {
        return found->get<long long>();
    }
    // Without an index, a fragment belongs to the call begun last unless it names another call.
    auto current = slots_.find(unindexedSlot_);
    if (!serverId.empty() && current != slots_.end() && !current->second.serverId.empty() &&
        current->second.serverId != serverId) {
        unindexedSlot_ = slots_.rbegin()->first + 1;
    }
    return unindexedSlot_;
}

void ChatToolCallAssembler::addFragment(const Json& fragment, const Emit& emit) {
    std::string serverId;
    if (auto id = fragment.find("id"); id != fragment.end() && id->is_string()) {
        serverId = id->get<std::string>();
    }
    long long index = slotIndex(fragment, serverId);
    Slot& slot = slots_[index];

    if (!serverId.empty()) {
        slot.serverId = serverId;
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
        if (!text.empty() && slot.name.empty()) {
            if (slot.id.empty()) {
                slot.id = "call_" + std::to_string(index) + "_" + makeUuid().substr(0, 8);
            }
            slot.name = text;
            emit(SampleEvent::toolCallStart(slot.id, slot.name));
            settle(slot, emit);
        }
    }
    auto arguments = function->find("arguments");
    if (arguments == function->end() || !(arguments->is_string() || arguments->is_object())) {
        return;
    }
    const std::string text = arguments->is_string()
                                 ? arguments->get<std::string>()
                                 : arguments->dump(-1, ' ', false, Json::error_handler_t::replace);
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
        if (slot.name.empty() || !Json::accept(slot.arguments)) {
            return false;
        }
    }
    return true;
}

void ChatToolCallAssembler::finishAll(const Emit& emit) {
    for (auto& [index, slot] : slots_) {
        if (!slot.name.empty()) {
            emit(SampleEvent::toolCallFinish(ToolCallSpec{slot.id, slot.name, std::move(slot.arguments)}));
        }
    }
    slots_.clear();
    unindexedSlot_ = 0;
}

} // namespace kestrune

#include "Inference/Http/ChatToolCallAssembler.hpp"

#include "Support/Uuid.hpp"

namespace kestrune {

void ChatToolCallAssembler::addFragment(const Json& fragment, const Emit& emit) {
    long long index = 0;
    if (auto found = fragment.find("index"); found != fragment.end() && found->is_number_integer()) {
        index = found->get<long long>();
    }
    Slot& slot = slots_[index];

    if (auto id = fragment.find("id"); id != fragment.end() && id->is_string()) {
        const auto& text = id->get_ref<const std::string&>();
        if (!text.empty() && !slot.idSettled) {
            slot.id = text;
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
    if (auto arguments = function->find("arguments");
        arguments != function->end() && arguments->is_string()) {
        const auto& text = arguments->get_ref<const std::string&>();
        slot.arguments += text;
        if (slot.id.empty()) {
            slot.heldArguments += text;
        } else {
            settle(slot, emit);
            emit(SampleEvent::toolCallArgsDelta(slot.id, text));
        }
    }
}

void ChatToolCallAssembler::settle(Slot& slot, const Emit& emit) {
    slot.idSettled = true;
    if (!slot.heldArguments.empty()) {
        emit(SampleEvent::toolCallArgsDelta(slot.id, std::move(slot.heldArguments)));
        slot.heldArguments.clear();
    }
}

void ChatToolCallAssembler::finishAll(const Emit& emit) {
    for (auto& [index, slot] : slots_) {
        if (!slot.name.empty()) {
            emit(SampleEvent::toolCallFinish(ToolCallSpec{slot.id, slot.name, std::move(slot.arguments)}));
        }
    }
    slots_.clear();
}

} // namespace kestrune

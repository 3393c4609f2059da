// Frames from the speech-to-text service. A frame decodes only when it is UTF-8 holding a JSON object
// with a string "type" the client knows; the event's texts are UTF-8, a partial's marks are set only
// by JSON true, and a frame decodes the same however often it is read.

#include "FuzzInput.hpp"
#include "Support/Json.hpp"
#include "Support/Text.hpp"
#include "UI/Session/Voice/ZoriSttEvent.hpp"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const auto event = decodeSttFrame(frame);
    FUZZ_CHECK(event == decodeSttFrame(frame));
    if (!event) {
        return 0;
    }
    FUZZ_CHECK(isValidUtf8(frame));
    const auto parsed = parseJson(frame);
    FUZZ_CHECK(parsed && parsed->is_object() && (*parsed)["type"].is_string());
    FUZZ_CHECK(isValidUtf8(event->text));
    if (event->isFinal) {
        FUZZ_CHECK((*parsed)["is_final"] == Json(true));
    }
    if (event->speechFinal) {
        FUZZ_CHECK((*parsed)["speech_final"] == Json(true));
    }
    return 0;
}

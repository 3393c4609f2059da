/*
 * Works out what to append as cumulative snapshots arrive. Both entry points sanitize their text
 * and share two strings: everything sent so far, and the latest text seen. Those differ once the
 * model rewrites earlier text, so calls must come in stream order.
 */
#include "Inference/OnDevice/SnapshotDeltas.hpp"

#include "Support/Text.hpp"

#include <cstddef>

namespace kestrune {

namespace {

constexpr std::string_view answerSeparator = "\n\n";

bool isContinuationByte(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// How many bytes the sequence led by `lead` takes; 1 for bytes that cannot lead one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

// The text without an unfinished sequence at its end, which a later snapshot may still complete.
std::string_view withoutUnfinishedSequence(std::string_view text) {
    // Steps back over at most three continuation bytes to find the lead. "a" plus E2 82 stops at
    // E2, which needs three bytes but has two, so only "a" is kept.
    std::size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 3 &&
           isContinuationByte(static_cast<unsigned char>(text[lead - 1]))) {
        --lead;
    }
    if (lead == 0) {
        return text;
    }
    --lead;
    if (text.size() - lead < sequenceLength(static_cast<unsigned char>(text[lead]))) {
        return text.substr(0, lead);
    }
    return text;
}

} // namespace

std::string SnapshotDeltas::offer(std::string_view snapshot) {
    return accept(sanitizeUtf8(withoutUnfinishedSequence(snapshot)));
}

std::string SnapshotDeltas::offerAnswer(std::string_view answer) {
    std::string text = sanitizeUtf8(answer);
    // With nothing held yet both prefixes are empty, so a first answer gets no separator.
    bool continuesHeldText = text.starts_with(shown_) || text.starts_with(last_);
    bool alreadyHeld = shown_.starts_with(text) || last_.starts_with(text);
    if (continuesHeldText || alreadyHeld) {
        return accept(std::move(text));
    }
    std::string delta = std::string(answerSeparator) + text;
    shown_ += delta;
    last_ = std::move(text);
    return delta;
}

std::string SnapshotDeltas::accept(std::string text) {
    if (text.empty()) {
        return {};
    }
    std::string delta;
    // After "Hi", a rewrite to "Ho" yields nothing but becomes the latest text; "Ho!" then yields
    // "!".
    if (text.starts_with(shown_)) {
        delta = text.substr(shown_.size());
    } else if (text.starts_with(last_)) {
        delta = text.substr(last_.size());
    }
    last_ = std::move(text);
    shown_ += delta;
    return delta;
}

} // namespace kestrune

/*
 * Turns raw byte chunks into bounded text. append() joins new bytes to those in held_, sanitizes
 * the whole characters and leaves an unfinished tail for the next call; close() flushes that tail.
 * Both go through appendText(), which ends in bound().
 */
#include "Tools/Background/TaskOutput.hpp"

#include "Support/Text.hpp"

namespace kestrune {

namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// How many bytes a character starting with `lead` takes; 1 for a byte no character starts with.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

// Where the bytes stop being whole characters: the start of a last character that is still missing
// bytes, or the end.
std::size_t completeLength(std::string_view bytes) {
    std::size_t lead = bytes.size();
    // Three bytes back is enough: the longest character has four, so an unfinished one shows at
    // most three.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        if (!isContinuation(static_cast<unsigned char>(bytes[bytes.size() - back]))) {
            lead = bytes.size() - back;
            break;
        }
    }
    if (lead == bytes.size())
        return bytes.size();
    // E2 82 has two of three bytes, so the cut falls before E2; once AC follows, all three pass.
    return bytes.size() - lead < sequenceLength(static_cast<unsigned char>(bytes[lead])) ? lead
                                                                                         : bytes.size();
}

} // namespace

void TaskOutput::append(std::string_view bytes) {
    held_.append(bytes);
    std::size_t complete = completeLength(held_);
    appendText(sanitizeUtf8(std::string_view(held_).substr(0, complete)));
    held_.erase(0, complete);
}

void TaskOutput::close() {
    appendText(sanitizeUtf8(held_));
    held_.clear();
}

void TaskOutput::appendText(std::string_view text) {
    text_.append(text);
    characterBound_ += text.size();
    bound();
}

void TaskOutput::bound() {
    if (characterBound_ > characterLimit) {
        // The bound grows by bytes, so it runs ahead on multibyte text; the costly exact count
        // happens only here.
        characterBound_ = graphemeCount(text_);
        if (characterBound_ > characterLimit) {
            text_ = graphemeSuffix(text_, keptCharacters);
            // Cutting well below the limit leaves room for 100000 more characters before the next
            // cut.
            characterBound_ = keptCharacters;
        }
    }
    if (text_.size() > byteLimit) {
        std::size_t start = text_.size() - keptBytes;
        // The cut may land inside a character; skipping its remaining bytes keeps the text valid
        // UTF-8.
        while (start < text_.size() && isContinuation(static_cast<unsigned char>(text_[start])))
            ++start;
        text_.erase(0, start);
        characterBound_ = std::min(characterBound_, text_.size());
    }
}

} // namespace kestrune

/*
 * Reads free-text statuses and turns them into what the panel draws. The label, the tone and
 * `isLive` all start from `statusClass`, so they agree on a status whatever its letter case. A
 * status that fits no known class keeps its own words through `capitalisedWords` and gets the
 * secondary tone.
 */
#include "ProcessStatus.hpp"

#include "Support/Text.hpp"
#include "Tools/Background/BackgroundTaskRegistry.hpp"
#include "Tools/Subagents/SubagentRecord.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestrune::ProcessRules {

namespace {

bool isWordBreak(UChar32 c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

StatusClass statusClass(std::string_view status) {
    // Only the incoming text is lowered, so the names compared below must be lower case
    // themselves: "DONE" becomes "done" and matches, but a name added here in capitals would never
    // be found.
    const std::string lower = lowercased(status);
    if (lower == BackgroundTaskRegistry::running || lower == "pending") {
        return StatusClass::live;
    }
    if (lower == "completed" || lower == "done") {
        return StatusClass::done;
    }
    if (lower == "failed" || lower == "error") {
        return StatusClass::failed;
    }
    if (lower == SubagentRecord::killedStatus) {
        return StatusClass::killed;
    }
    return StatusClass::other;
}

std::string statusLabel(std::string_view status) {
    switch (statusClass(status)) {
    case StatusClass::live:
        return "Running";
    case StatusClass::done:
        return "Done";
    case StatusClass::failed:
        return "Failed";
    case StatusClass::killed:
        return std::string(killedLabel);
    case StatusClass::other:
        break;
    }
    // Gets the status as it came, not a lower-cased copy: "timed OUT" fits no class and reads
    // "Timed Out".
    return capitalisedWords(status);
}

StatusTone statusTone(std::string_view status) {
    switch (statusClass(status)) {
    case StatusClass::live:
        return StatusTone::accent;
    case StatusClass::done:
        return StatusTone::green;
    case StatusClass::failed:
        return StatusTone::red;
    case StatusClass::killed:
        return StatusTone::orange;
    case StatusClass::other:
        break;
    }
    return StatusTone::secondary;
}

std::string_view toneName(StatusTone tone) {
    switch (tone) {
    case StatusTone::accent:
        return "accent";
    case StatusTone::green:
        return "green";
    case StatusTone::red:
        return "red";
    case StatusTone::orange:
        return "orange";
    case StatusTone::secondary:
        break;
    }
    return "secondary";
}

bool isLive(const ProcessItem& item) {
    return statusClass(item.status) == StatusClass::live;
}

std::string_view symbolName(ProcessItem::Kind kind) {
    switch (kind) {
    case ProcessItem::Kind::shell:
        return "terminal";
    case ProcessItem::Kind::subagent:
        return "person.2";
    case ProcessItem::Kind::monitor:
        return "antenna.radiowaves.left.and.right";
    }
    return "terminal";
}

// Word by word: a word is title-cased as a whole string (its first character to title case, the rest
// lower case) without ICU moving the start to the first cased letter, so "(x" stays "(x".
std::string capitalisedWords(std::string_view text) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(sanitizeUtf8(text));
    icu::UnicodeString result;
    // The root locale keeps the result independent of the user's language; Turkish rules, for one,
    // would give "in" a dotted capital.
    const icu::Locale root = icu::Locale::getRoot();
    int32_t start = 0;
    // Each pass takes one word and the run of breaks after it. At least one of the two is
    // non-empty, so `start` moves on every time: " on  hold" begins with an empty word, and its
    // spaces are copied unchanged to give " On  Hold".
    while (start < source.length()) {
        int32_t end = start;
        while (end < source.length() && !isWordBreak(source.char32At(end))) {
            // Steps by code point, so a character stored as a surrogate pair is not cut in half.
            end = source.moveIndex32(end, 1);
        }
        icu::UnicodeString word(source, start, end - start);
        word.toTitle(nullptr, root, U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        result += word;
        int32_t next = end;
        while (next < source.length() && isWordBreak(source.char32At(next))) {
            next = source.moveIndex32(next, 1);
        }
        result += icu::UnicodeString(source, end, next - end);
        start = next;
    }
    std::string out;
    result.toUTF8String(out);
    return out;
}

} // namespace kestrune::ProcessRules

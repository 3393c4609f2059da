/*
 * Turns scrollback entries and counts into the text, ids and pixel gaps that a session's list
 * shows. The functions keep no state and work only from their arguments, so they can be called in
 * any order. Choosing the pinned prompt runs through the preview text: the entry is looked up by
 * id, its body is cut to a short preview, and an empty preview means nothing is pinned.
 */
#include "SessionScreenRules.hpp"

#include "Support/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace kestrune::SessionScreenRules {

namespace {

bool isWork(const ScrollbackDisplayItem& item) {
    // An item without a single entry of its own counts as work, so callers must not read a null
    // entry as talk.
    const ScrollbackEntry* entry = item.entry();
    return entry == nullptr || entry->kind == ScrollbackEntryKind::thinking ||
           entry->kind == ScrollbackEntryKind::tool || entry->kind == ScrollbackEntryKind::subagent;
}

// Every run of Unicode white space becomes one space.
std::string singleSpaced(std::string_view text) {
    std::string out;
    bool inSpace = false;
    for (int32_t at = 0; at < static_cast<int32_t>(text.size());) {
        const int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(text.data(), at, static_cast<int32_t>(text.size()), c);
        // U8_NEXT moves `at` past the character and gives a negative `c` for ill-formed UTF-8;
        // those bytes are copied unchanged, not tested as white space.
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!inSpace) {
                out += ' ';
            }
            inSpace = true;
            continue;
        }
        inSpace = false;
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return out;
}

} // namespace

std::string promptPreviewText(const ScrollbackEntry& entry) {
    const std::string body = trimmed(entry.body);
    if (body.empty()) {
        return trimmed(entry.title);
    }
    std::vector<std::string> kept;
    std::size_t start = 0;
    while (kept.size() < 2 && start <= body.size()) {
        // Without a further newline, `find` gives npos and `min` cuts it to the body's size;
        // `start` then becomes size + 1, which ends the loop.
        const std::size_t end = std::min(body.find('\n', start), body.size());
        std::string line = trimmedSpaces(std::string_view(body).substr(start, end - start));
        if (!line.empty()) {
            kept.push_back(singleSpaced(line));
        }
        start = end + 1;
    }
    return joined(kept, "\n");
}

std::optional<PinnedPrompt> pinnedPrompt(const std::vector<SharedEntry>& entries,
                                         const std::optional<std::string>& scrolledPastId) {
    if (!scrolledPastId) {
        return std::nullopt;
    }
    // The kind is checked as well as the id, so an id that belongs to anything but a user entry
    // pins nothing.
    const auto passed = std::ranges::find_if(entries, [&](const SharedEntry& entry) {
        return entry->id == *scrolledPastId && entry->kind == ScrollbackEntryKind::user;
    });
    if (passed == entries.end()) {
        return std::nullopt;
    }
    std::string text = promptPreviewText(**passed);
    if (text.empty()) {
        return std::nullopt;
    }
    return PinnedPrompt{(*passed)->id, std::move(text), (*passed)->createdAt};
}

int spacingBetween(const ScrollbackDisplayItem* previous, const ScrollbackDisplayItem& item) {
    if (previous == nullptr) {
        return 0;
    }
    // Work after work gets 3, a change between work and talk 10 either way, and talk after talk
    // 12.
    const bool afterWork = isWork(*previous);
    const ScrollbackEntry* entry = item.entry();
    if (entry == nullptr) {
        return afterWork ? 3 : 10;
    }
    switch (entry->kind) {
    case ScrollbackEntryKind::thinking:
    case ScrollbackEntryKind::tool:
    case ScrollbackEntryKind::subagent:
        return afterWork ? 3 : 10;
    default:
        return afterWork ? 10 : 12;
    }
}

std::string bottomAnchorId(const std::string& sessionId) {
    return "tw.scrollback.bottom." + (sessionId.empty() ? std::string("none") : sessionId);
}

namespace {

// 4880 as "4,880".
std::string groupedDigits(std::size_t number) {
    std::string digits = std::to_string(number);
    // Commas go in from the right, so earlier positions stay valid: 1234567 becomes "1234,567",
    // then "1,234,567". Stopping at 3 keeps "123" free of a leading comma.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace

std::string beyondLabel(const SessionSnapshot::Beyond& beyond, bool earlier) {
    if (beyond.cards == 0)
        return {};
    const bool turns = beyond.prompts > 0;
    // Prompts are counted when there are any, otherwise cards; the plural follows whichever number
    // is shown, so 40 cards with 1 prompt read "1 earlier turn".
    const std::size_t count = turns ? beyond.prompts : beyond.cards;
    const std::string noun = turns ? "turn" : "card";
    return groupedDigits(count) + (earlier ? " earlier " : " later ") + noun + (count == 1 ? "" : "s");
}

} // namespace kestrune::SessionScreenRules

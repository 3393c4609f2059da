#include "ScrollbackDisplay/EntryStates.hpp"
#include "ScrollbackDisplay/ScrollbackDisplayItem.hpp"
#include "ScrollbackDisplay/VerbGroupKind.hpp"

#include "Engine/Scrollback/CardStatus.hpp"

#include "Support/Text.hpp"

#include <map>
#include <set>
#include <string_view>

namespace kestrune {

namespace {

using VerbGroupKind::Kind;

struct Phrase {
    std::string_view finished;
    std::string_view running;
    std::string_view one;
    std::string_view many;
};

Phrase phraseOf(Kind kind) {
    switch (kind) {
    case Kind::file:
        return {"Read", "Reading", "file", "files"};
    case Kind::search:
        return {"Searched", "Searching", "pattern", "patterns"};
    case Kind::dir:
        return {"Listed", "Listing", "dir", "dirs"};
    case Kind::web:
        return {"Fetched", "Fetching", "website", "websites"};
    case Kind::memory:
        return {"Searched", "Searching", "memory", "memories"};
    case Kind::subagent:
        return {"Ran", "Running", "subagent", "subagents"};
    case Kind::other:
        break;
    }
    return {"Ran", "Running", "tool", "tools"};
}

// A subagent card the engine made for a spawn that failed before any run began (refused, or its
// arguments wrong): runs carry their own statuses, never this one.
bool subagentNeverStarted(const ScrollbackEntry& member) {
    return member.status == CardStatus::error;
}

std::string counted(int count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace

std::string makeLabel(const std::vector<SharedEntry>& members) {
    bool running = false;
    std::vector<Kind> order;
    std::map<Kind, int> counts;
    std::set<std::string> countedSubagents;
    int subagentsNotStarted = 0;
    for (const SharedEntry& member : members) {
        running = running || isInProgress(*member);
        const std::optional<Kind> kind = VerbGroupKind::classify(*member);
        if (!kind)
            continue;
        // A subagent shows up once per run even when its card is updated within it.
        if (*kind == Kind::subagent && !countedSubagents.insert(member->id).second)
            continue;
        // Only what ran is counted under a verb that says it ran.
        if (*kind == Kind::subagent && subagentNeverStarted(*member)) {
            ++subagentsNotStarted;
            continue;
        }
        if (counts[*kind]++ == 0)
            order.push_back(*kind);
    }
    std::vector<std::string> phrases;
    if (order.empty() && subagentsNotStarted == 0)
        return running ? "Working…" : "Done";
    for (const Kind kind : order) {
        const Phrase phrase = phraseOf(kind);
        const int count = counts[kind];
        phrases.push_back(std::string(running ? phrase.running : phrase.finished) + " " +
                          counted(count, phrase.one, phrase.many));
    }
    if (subagentsNotStarted > 0)
        phrases.push_back(counted(subagentsNotStarted, "subagent", "subagents") + " not started");
    return joined(phrases, ", ");
}

} // namespace kestrune

#include "ScrollbackDisplay/EntryStates.hpp"
#include "ScrollbackDisplay/ScrollbackDisplayItem.hpp"
#include "ScrollbackDisplay/VerbGroupKind.hpp"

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

} // namespace

std::string makeLabel(const std::vector<SharedEntry>& members) {
    bool running = false;
    std::vector<Kind> order;
    std::map<Kind, int> counts;
    std::set<std::string> countedSubagents;
    for (const SharedEntry& member : members) {
        running = running || isInProgress(*member);
        const std::optional<Kind> kind = VerbGroupKind::classify(*member);
        if (!kind)
            continue;
        // A subagent shows up once per run even when its card is updated within it.
        if (*kind == Kind::subagent && !countedSubagents.insert(member->id).second)
            continue;
        if (counts[*kind]++ == 0)
            order.push_back(*kind);
    }
    if (order.empty())
        return running ? "Working…" : "Done";
    std::vector<std::string> phrases;
    for (const Kind kind : order) {
        const Phrase phrase = phraseOf(kind);
        const int count = counts[kind];
        phrases.push_back(std::string(running ? phrase.running : phrase.finished) + " " +
                          std::to_string(count) + " " + std::string(count == 1 ? phrase.one : phrase.many));
    }
    return joined(phrases, ", ");
}

} // namespace kestrune

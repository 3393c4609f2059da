/*
 * Decides which models the menu shows and in what order, without any state of its own. Session
 * rows yield the recent model ids; `matchText` prepares each choice for filtering, and `shownRows`
 * combines the leading positions, the list's order and `matches` into the final rows. The texts
 * given to `matches` must already be in lower case, as only the filter's letters are lowered
 * there.
 */
#include "ModelMenuRules.hpp"

#include <algorithm>

namespace kestrune::ModelMenuRules {

namespace {

char lower(char c) {
    // Bytes outside A to Z stay as they are, so UTF-8 sequences survive.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

} // namespace

std::vector<std::string> recentModelIds(const std::vector<DashboardRow>& rows) {
    std::vector<const DashboardRow*> latest;
    latest.reserve(rows.size());
    for (const DashboardRow& row : rows) {
        if (!row.modelId.empty()) {
            latest.push_back(&row);
        }
    }
    // Sorts pointers, which spares copying the rows; sessions with equal times keep their given
    // order. Models A, B, A, C then give A, B, C.
    std::ranges::stable_sort(latest, std::ranges::greater{}, &DashboardRow::updatedAt);
    std::vector<std::string> ids;
    for (const DashboardRow* row : latest) {
        if (ids.size() == recentKept) {
            break;
        }
        if (std::ranges::find(ids, row->modelId) == ids.end()) {
            ids.push_back(row->modelId);
        }
    }
    return ids;
}

std::string matchText(const ModelChoice& choice) {
    // The line break keeps a word from matching across the join: id "ab" with title "cd" does not
    // match "bc".
    return lowered(choice.title == choice.id ? choice.id : choice.id + '\n' + choice.title);
}

bool matches(std::string_view text, std::string_view filter) {
    std::size_t at = 0;
    while (at < filter.size()) {
        const std::size_t start = filter.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        // The last word has no space after it; `find` then gives `npos`, which is cut to the
        // filter's end.
        const std::size_t end = std::min(filter.find(' ', start), filter.size());
        const std::string_view word = filter.substr(start, end - start);
        const auto found = std::ranges::search(text, word, [](char a, char b) { return a == lower(b); });
        if (found.empty()) {
            return false;
        }
        at = end;
    }
    // Words may match in any order, and a filter of spaces alone matches everything.
    return true;
}

std::vector<Row> shownRows(std::size_t count, const std::function<std::string_view(std::size_t)>& textOf,
                           std::size_t current, const std::vector<std::size_t>& recent,
                           std::string_view filter) {
    const auto kept = [&](std::size_t choice) { return filter.empty() || matches(textOf(choice), filter); };
    std::vector<Row> rows;
    std::vector<bool> leads;
    if (count >= longListFrom) {
        leads.assign(count, false);
        const auto lead = [&](std::size_t choice) {
            // Drops `notListed`, which is above any count, and repeats. With 20 choices, current 7
            // and recent 3, 7, the rows start 7, 3, 0, 1, 2, 4.
            if (choice < count && !leads[choice]) {
                leads[choice] = true;
                if (kept(choice)) {
                    rows.push_back({choice, true});
                }
            }
        };
        lead(current);
        std::ranges::for_each(recent, lead);
    }
    for (std::size_t choice = 0; choice < count; ++choice) {
        // `leads` stays empty for a short list, so it must be checked before indexing.
        if ((leads.empty() || !leads[choice]) && kept(choice)) {
            rows.push_back({choice, false});
        }
    }
    return rows;
}

} // namespace kestrune::ModelMenuRules

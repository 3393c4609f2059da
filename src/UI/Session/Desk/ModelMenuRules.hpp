#pragma once

#include "Model/Catalog/ModelChoice.hpp"
#include "Model/Records/DashboardRow.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The model menu's rows over a list of any length: a short list as it stands; a long one (a proxy or
// an aggregator lists thousands) leads with the current model and those of the latest sessions, and
// narrows to the rows that hold every typed word.
namespace kestrune::ModelMenuRules {

// From this many models on, the list leads with the current and recent models and has a field to
// narrow it; a shorter one reads at a glance.
inline constexpr std::size_t longListFrom = 16;
// How many models of the latest sessions lead a long list after the current one.
inline constexpr std::size_t recentKept = 5;

// The models of the sessions updated last, newest first, each once, at most `recentKept`.
std::vector<std::string> recentModelIds(const std::vector<DashboardRow>& rows);

// What a filter is matched against: the choice's id and title, ASCII letters in lower case.
std::string matchText(const ModelChoice& choice);

// Whether `text` (a `matchText`) holds every space-separated word of `filter`, case aside.
bool matches(std::string_view text, std::string_view filter);

struct Row {
    // Position in the list.
    std::size_t choice = 0;
    // Among the current and recent models heading a long list.
    bool leading = false;

    bool operator==(const Row&) const = default;
};

inline constexpr std::size_t notListed = static_cast<std::size_t>(-1);

// The rows shown of a list of `count` choices whose match texts `textOf` gives: a short list in its
// order; a long one with `current` (`notListed` when it is not there) and then `recent` (positions,
// newest first) leading, then the rest in the list's order. A filter keeps the rows it matches, in
// the same order.
std::vector<Row> shownRows(std::size_t count, const std::function<std::string_view(std::size_t)>& textOf,
                           std::size_t current, const std::vector<std::size_t>& recent,
                           std::string_view filter);

} // namespace kestrune::ModelMenuRules

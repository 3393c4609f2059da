/*
 * Decides which model is the default and in what order models are shown, from their ids alone.
 * rank lowers the id, then takes numbers from versionNumbers and a stability from stabilityOf; the
 * version outweighs stability, so a newer mini model still beats an older stable one. normalized
 * ranks each choice once, flags the best id and sorts positions rather than the choices, with
 * titleLess settling equal ranks.
 */
#include "Model/Catalog/ModelCatalog.hpp"
#include "Support/Text.hpp"

#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

namespace kestrune {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The first test wins: an id holding both "mini" and "beta" gets 0.
std::int64_t stabilityOf(std::string_view lowered) {
    if (contains(lowered, "mini") || contains(lowered, "fast"))
        return 0;
    if (contains(lowered, "beta") || contains(lowered, "preview"))
        return 1;
    return 2;
}

// The version numbers of an id: digits build a number; ".", "-" and "_" end it; a letter ends
// it and the scan; anything else is skipped.
std::vector<std::int64_t> versionNumbers(std::string_view lowered) {
    // "zori-4-0709" gives 4 and 709, "zori-3-mini" gives 3, and "zori-code-fast-1" gives none,
    // because the scan stops at the "c" before it reaches the 1.
    if (lowered.starts_with("zori-") || lowered.starts_with("zori_"))
        lowered.remove_prefix(5);
    std::vector<std::int64_t> numbers;
    std::string current;
    auto keepCurrent = [&] {
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(current.data(), current.data() + current.size(), value);
        // Empty runs, as between two dashes, add nothing, and a number too large for 64 bits is
        // dropped, so later ones move up a place.
        if (!current.empty() && error == std::errc() && end == current.data() + current.size())
            numbers.push_back(value);
        current.clear();
    };
    const auto* data = reinterpret_cast<const uint8_t*>(lowered.data());
    int32_t length = static_cast<int32_t>(lowered.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c >= '0' && c <= '9') {
            current += static_cast<char>(c);
        } else if (c == '.' || c == '-' || c == '_') {
            // Digits just before a letter still count: "4b" gives 4.
            keepCurrent();
        } else if (c >= 0 && u_isalpha(c)) {
            keepCurrent();
            return numbers;
        }
    }
    keepCurrent();
    return numbers;
}

// Titles compare without regard to case, in the user's locale.
bool titleLess(const std::string& a, const std::string& b) {
    static std::once_flag once;
    static std::unique_ptr<icu::Collator> collator;
    static std::mutex mutex; // ICU collators are not safe for concurrent use
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        // Without a collator, titles fall back to comparing their lower-case forms.
        if (U_FAILURE(status))
            collator.reset();
        else
            collator->setStrength(icu::Collator::SECONDARY);
    });
    if (!collator)
        return lowercased(a) < lowercased(b);
    std::lock_guard lock(mutex);
    UErrorCode status = U_ZERO_ERROR;
    return collator->compareUTF8(a, b, status) == UCOL_LESS;
}

} // namespace

ModelCatalog::Rank ModelCatalog::rank(std::string_view id) {
    std::string lowered = lowercased(id);
    std::vector<std::int64_t> numbers = versionNumbers(lowered);
    Rank rank;
    rank.stability = stabilityOf(lowered);
    rank.major = numbers.size() > 0 ? numbers[0] : 0;
    // A second number of 100 or more is not taken as a minor version: "zori-4-0709" ranks as 4.0,
    // level with "zori-4" and below "zori-4.5".
    rank.minor = numbers.size() > 1 && numbers[1] < 100 ? numbers[1] : 0;
    rank.patch = numbers.size() > 2 ? numbers[2] : 0;
    return rank;
}

std::vector<ModelChoice> ModelCatalog::normalized(std::vector<ModelChoice> choices) {
    if (choices.empty())
        return {ModelChoice{std::string(builtInDefaultModelId), "Zori 4.6", std::string(fallbackSubtitle),
                            true, std::nullopt, std::nullopt}};

    std::vector<Rank> ranks;
    ranks.reserve(choices.size());
    for (const auto& choice : choices)
        ranks.push_back(rank(choice.id));
    std::size_t best = 0;
    for (std::size_t i = 1; i < choices.size(); ++i)
        if (ranks[i] > ranks[best])
            best = i;
    const std::string bestId = choices[best].id;
    // Compared by id, so duplicates of the best id are all flagged.
    for (auto& choice : choices)
        choice.isDefault = choice.id == bestId;

    std::vector<std::size_t> order(choices.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting positions keeps ranks aligned with choices; being stable, the sort leaves full ties
    // in their incoming order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (choices[a].isDefault != choices[b].isDefault)
            return choices[a].isDefault;
        if (ranks[a] != ranks[b])
            return ranks[a] > ranks[b];
        return titleLess(choices[a].title, choices[b].title);
    });
    std::vector<ModelChoice> sorted;
    sorted.reserve(choices.size());
    // Each position occurs once in order, so no choice is moved from twice.
    for (std::size_t i : order)
        sorted.push_back(std::move(choices[i]));
    return sorted;
}

} // namespace kestrune

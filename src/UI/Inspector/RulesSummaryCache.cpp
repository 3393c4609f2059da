/*
 * Stores each summary in a file named after the hash of its source, so changed rules look up
 * another file and leave the old one alone. Read and write failures end as a miss or a skipped
 * save, which keeps the cache optional for callers.
 */
#include "RulesSummaryCache.hpp"

#include "Support/Files.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

fs::path cacheFile(const ZoriPaths& paths, std::string_view hash) {
    return paths.rulesSummaryCacheDirectory() / (std::string(hash) + ".md");
}

} // namespace

std::optional<std::string> loadCachedRulesSummary(const ZoriPaths& paths, std::string_view hash) {
    std::optional<std::string> text;
    try {
        text = readFileIfExists(cacheFile(paths, hash));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Damaged or blank content counts as a miss, so the caller never receives an empty summary to
    // show.
    if (!text || !isValidUtf8(*text)) {
        return std::nullopt;
    }
    std::string summary = trimmed(*text);
    if (summary.empty()) {
        return std::nullopt;
    }
    return summary;
}

void saveCachedRulesSummary(const ZoriPaths& paths, std::string_view summary, std::string_view hash) {
    std::error_code ignored;
    fs::create_directories(paths.rulesSummaryCacheDirectory(), ignored);
    try {
        writeFileAtomically(cacheFile(paths, hash), summary);
    } catch (const std::exception&) {
    }
}

} // namespace kestrune

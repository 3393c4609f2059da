/*
 * Turns the list of rules files into the cache key, the model's request and the card's one-line
 * teasers. The request wraps the budgeted input text in fixed prompts, while the key hashes the
 * full files, so an edit beyond the budget still changes the key. Lengths are counted in
 * graphemes, which keeps a cut from splitting a visible character.
 */
#include "RulesSummaryText.hpp"

#include "Inference/SideRequest.hpp"
#include "Support/CryptoLibrary.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>
#include <array>

namespace kestrune {

namespace {

constexpr std::string_view globalHeading = "### Global (~/.zori/AGENTS.md)";
constexpr std::string_view cutMarker = "…";
constexpr std::size_t minimumUsefulBudget = 80;
constexpr std::size_t blockSeparatorLength = 2;

std::string cutTo(const std::string& text, std::size_t maxLength) {
    if (graphemeCount(text) <= maxLength) {
        return text;
    }
    // The marker takes one place of the limit: 200 characters cut to 140 become 139 plus "…". The
    // zero case keeps the unsigned subtraction from wrapping round.
    return graphemePrefix(text, maxLength == 0 ? 0 : maxLength - 1) + std::string(cutMarker);
}

} // namespace

std::string rulesSummarySourceHash(const AgentsFiles& files) {
    std::vector<std::string> parts;
    parts.reserve(files.size());
    for (const SystemPromptBuilder::AgentsFile& file : files) {
        parts.push_back(file.url.string() + "\n" + file.body);
    }
    return sha256Hex(joined(parts, "\n---\n"));
}

std::string rulesSummaryInput(const AgentsFiles& files) {
    std::size_t budget = rulesInputBudget;
    std::vector<std::string> parts;
    for (const SystemPromptBuilder::AgentsFile& file : files) {
        // After a first block of 11900 characters, 12000 - 11902 leaves 98, so the next file still
        // gets a cut piece; with 80 left it would be dropped whole.
        if (budget <= minimumUsefulBudget) {
            break;
        }
        const std::string heading =
            file.isGlobal ? std::string(globalHeading) : "### Project (" + file.displayName + ")";
        const std::string block = heading + "\n" + trimmed(file.body);
        const std::size_t length = graphemeCount(block);
        if (budget < length) {
            parts.push_back(graphemePrefix(block, budget) + "\n" + std::string(cutMarker));
            break;
        }
        parts.push_back(block);
        // The separator can push the cost past what is left: a block of 11999 costs 12001.
        // Clamping brings the budget to 0, where the plain subtraction would wrap to a huge value
        // and let further files in.
        budget -= std::min(budget, length + blockSeparatorLength);
    }
    return joined(parts, "\n\n");
}

std::string rulesTeaser(const AgentsFiles& files, std::size_t maxLength) {
    std::vector<std::string> previews;
    for (const SystemPromptBuilder::AgentsFile& file : files) {
        std::string preview = trimmed(file.previewLine());
        if (preview.empty() || startsWith(preview, "Empty")) {
            continue;
        }
        previews.push_back(std::move(preview));
        // Later previews would be cut off anyway, so the loop stops once the joined line fills the
        // limit.
        if (graphemeCount(joined(previews, " · ")) >= maxLength) {
            break;
        }
    }
    const std::string text = joined(previews, " · ");
    return text.empty() ? std::string(rulesTeaserFallback) : cutTo(text, maxLength);
}

std::string summaryTeaser(std::string_view summary, std::size_t maxLength) {
    const std::string text = trimmed(summary);
    if (text.empty()) {
        return std::string(summaryTeaserFallback);
    }
    std::vector<std::string> lines;
    for (std::string_view piece : splitDroppingEmpty(text, '\n')) {
        std::string line = trimmedSpaces(piece);
        if (!line.empty() && !startsWith(line, "#")) {
            lines.push_back(std::move(line));
            if (lines.size() == 2) {
                break;
            }
        }
    }
    return cutTo(joined(lines, " "), maxLength);
}

SampleRequest rulesSummaryRequest(const AgentsFiles& files, std::string model, const ZoriConfig& config) {
    SampleRequest request;
    request.model = std::move(model);
    request.messages.push_back(sideMessage(MessageRole::system, std::string(rulesSummarySystemPrompt), true));
    request.messages.push_back(sideMessage(
        MessageRole::user, std::string(rulesSummaryUserPrefix) + rulesSummaryInput(files), false));
    // The configured temperature is only ever lowered: 0.7 becomes 0.4, while 0.2 stays.
    request.temperature = std::min(rulesSummaryMaxTemperature, config.temperature);
    request.topP = config.topP;
    request.maxTokens = rulesSummaryMaxTokens;
    // A fresh id per request, used for session and conversation alike, keeps two summaries from
    // sharing either.
    request.sessionId = std::string(rulesSummaryIdPrefix) + makeUuid();
    request.conversationId = request.sessionId;
    request.baseURL = config.baseURL;
    request.backend = ApiBackend::chatCompletions;
    return request;
}

} // namespace kestrune

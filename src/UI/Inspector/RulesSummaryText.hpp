#pragma once

#include "Engine/Prompt/SystemPromptBuilder.hpp"
#include "Inference/SampleRequest.hpp"
#include "Model/Configuration/ZoriConfig.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The texts of the rules summary: what the model is asked, the key it is cached under and the
// one-line teasers the card shows. Pure functions; lengths count user-perceived characters.

using AgentsFiles = std::vector<SystemPromptBuilder::AgentsFile>;

inline constexpr std::string_view rulesSummarySystemPrompt =
    "You summarize agent workflow rules (AGENTS.md) for a human developer.\n"
    "Write clear plain English. Use short bullets for must-follow behaviors.\n"
    "No fluff, no preamble like \"Here is a summary\". Do not invent rules that are not in the text.\n"
    "If rules are empty or only placeholders, say so briefly.";
inline constexpr std::string_view rulesSummaryUserPrefix =
    "Summarize these workflow rules in plain English:\n\n";
inline constexpr std::string_view rulesSummaryIdPrefix = "rules-summary-";
inline constexpr std::string_view rulesTeaserFallback =
    "Workflow rules loaded — expand for a plain-English summary.";
inline constexpr std::string_view summaryTeaserFallback = "Summary ready — expand for details.";
inline constexpr std::string_view emptySummaryError = "Empty summary — try Refresh.";
inline constexpr std::size_t rulesInputBudget = 12000;
inline constexpr int rulesSummaryMaxTokens = 512;
inline constexpr double rulesSummaryMaxTemperature = 0.4;

// Each file's path, a line break and its untrimmed body, joined by "\n---\n", hashed: any change of
// a path, a body or the order gives another key.
std::string rulesSummarySourceHash(const AgentsFiles& files);

// A heading and the trimmed body per file, joined by blank lines, within 12000 characters: the
// file that overflows is cut and marked "\n…"; once 80 or fewer remain the rest is left out.
std::string rulesSummaryInput(const AgentsFiles& files);

// The files' usable preview lines joined by " · ", cut to `maxLength` with "…".
std::string rulesTeaser(const AgentsFiles& files, std::size_t maxLength);

// The first two lines of `summary` that are not headings, joined by a space, cut with "…".
std::string summaryTeaser(std::string_view summary, std::size_t maxLength);

// The tool-less request for the files' summary under a new "rules-summary-" id.
SampleRequest rulesSummaryRequest(const AgentsFiles& files, std::string model, const ZoriConfig& config);

} // namespace kestrune

#pragma once

#include "Engine/Publishing/TurnNotificationService.hpp"

#include <string>
#include <string_view>

// The words of the end-of-turn notification: its title from the session title, and a short plain
// preview of the agent's markdown reply. Lengths are in user-perceived characters. None of these
// fails: a step whose pattern cannot be used is left out.
namespace kestrune::TurnNotificationText {

inline constexpr std::string_view productName = "Kestrune";

// The fixed words of each way a turn ends.
struct OutcomeTexts {
    std::string_view titleLabel;
    std::string_view subtitle;
    // The body when the reply leaves no preview.
    std::string_view defaultBody;
};
OutcomeTexts outcomeTexts(TurnNotificationService::Outcome outcome);

// The session title as one plain line of at most 48 characters (45 and "…" when longer); the
// product name when nothing is left.
std::string cleanTitle(std::string_view title);
// The reply's first sentence as plain text, at most 160 characters (cut at a word when one ends
// past character 40, then "…"); empty when nothing readable is left. Reads only the reply's start
// (64 KB at most), without a code block still open where that start ends.
std::string previewText(std::string_view reply);
// The text before the first ".", "!" or "?" with "." when it is longer than 11 characters, else the
// whole text; both trimmed.
std::string firstSentence(std::string_view text);
// Markdown as one line of plain text: code blocks, tables and rules go, heading and quote markers
// go, list items become "• ", paragraphs are joined by spaces.
std::string stripMarkdown(std::string_view text);
// Images and links keep their text, emphasis and strike-through markers go, blanks collapse.
std::string stripInlineMarkdown(std::string_view text);
// A row of a markdown table: two bars or more, or a lone separator row of dashes.
bool isTableLine(std::string_view line);

} // namespace kestrune::TurnNotificationText

/*
 * Turns typed text into a command word with its argument, and arguments into requests.
 * `splitAtSpacesOnce` is the shared first step for both the command line and the loop argument.
 * Parsing a loop and judging it are separate: `loopRequest` accepts doubtful input, and
 * `loopRefusal` then explains what is wrong with it.
 */
#include "Engine/Commands/SlashCommandText.hpp"

#include "Support/Text.hpp"
#include "Tools/Scheduler/ScheduleInterval.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrune {

// Gives no piece, one or two, as views into `text`, which must outlive them. Only the first space
// after the first word is dropped: "/rename  a b" yields "/rename" and " a b", and "/help " yields
// one piece. Tabs do not split.
std::vector<std::string_view> splitAtSpacesOnce(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    text.remove_prefix(start);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return {text};
    std::vector<std::string_view> pieces{text.substr(0, space)};
    if (std::string_view rest = text.substr(space + 1); !rest.empty())
        pieces.push_back(rest);
    return pieces;
}

SlashCommandText SlashCommandText::parse(std::string_view text) {
    const std::vector<std::string_view> pieces = splitAtSpacesOnce(text);
    SlashCommandText parsed;
    // Only the word is lowered; the argument keeps its case and inner spacing.
    if (!pieces.empty())
        parsed.word = lowercased(pieces[0]);
    if (pieces.size() > 1)
        parsed.argument = std::string(pieces[1]);
    return parsed;
}

std::optional<ReasoningEffort> reasoningEffortNamed(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, ReasoningEffort>, 9> words{{
        {"low", ReasoningEffort::low},
        {"medium", ReasoningEffort::medium},
        {"high", ReasoningEffort::high},
        {"xhigh", ReasoningEffort::xhigh},
        {"x-high", ReasoningEffort::xhigh},
        {"extra", ReasoningEffort::xhigh},
        {"extra-high", ReasoningEffort::xhigh},
        {"extrahigh", ReasoningEffort::xhigh},
        {"extra high", ReasoningEffort::xhigh},
    }};
    // The whole argument is compared, not its first word, so that "extra high" can match with its
    // single space.
    const std::string wanted = lowercased(trimmed(word));
    const auto found = std::ranges::find(words, wanted, &std::pair<std::string_view, ReasoningEffort>::first);
    if (found == words.end())
        return std::nullopt;
    return found->second;
}

std::optional<RewindRequest> rewindRequest(std::string_view trimmedArgument) {
    // No argument is a valid request, unlike text that is no number, which gives none.
    if (trimmedArgument.empty())
        return RewindRequest{};
    const std::optional<std::int64_t> number = parseDecimalInteger(trimmedArgument);
    if (!number)
        return std::nullopt;
    // Counted from 1 by the user, from 0 by the index; 0 and below preselect the first prompt.
    return RewindRequest{std::max<std::int64_t>(*number, 1) - 1};
}

namespace {

// A whole number and one unit letter, as "30m" or "2h": the piece is an interval, not the prompt.
bool looksLikeLoopInterval(std::string_view piece) {
    // For "30m" this is 2, the last position, and "m" is a unit. "m" gives 0, "30" gives `npos`,
    // and "30min" has letters left over; all three fail.
    const std::size_t digits = piece.find_first_not_of("0123456789");
    return digits != 0 && digits != std::string_view::npos && digits + 1 == piece.size() &&
           std::string_view("smhdSMHD").find(piece[digits]) != std::string_view::npos;
}

} // namespace

std::optional<LoopRequest> loopRequest(std::string_view argumentAsTyped) {
    const std::vector<std::string_view> pieces = splitAtSpacesOnce(argumentAsTyped);
    if (pieces.empty())
        return std::nullopt;
    // An interval alone is kept with an empty prompt, so that `loopRefusal` can ask for the
    // prompt.
    if (pieces.size() == 1 && looksLikeLoopInterval(pieces[0]))
        return LoopRequest{std::string(pieces[0]), ""};
    if (pieces.size() == 1)
        return LoopRequest{std::string(LoopRequest::defaultInterval), std::string(pieces[0])};
    if (looksLikeLoopInterval(pieces[0]))
        return LoopRequest{std::string(pieces[0]), std::string(pieces[1])};
    // The first word belongs to the prompt here, so the whole text is kept: "check 30m deploy"
    // repeats in full at the default interval.
    return LoopRequest{std::string(LoopRequest::defaultInterval), std::string(argumentAsTyped)};
}

// Returns the message to show, or none when the request may go ahead. The interval is judged
// first, so a request wrong in both ways reports only that.
std::optional<std::string> loopRefusal(const LoopRequest& request) {
    constexpr std::string_view example = "e.g. `/loop 30m check deploy status`";
    if (!parseScheduleInterval(request.interval))
        return "`" + request.interval +
               "` is no interval a prompt can repeat at: give a whole number above zero and s, m, h or d, "
               "at most a year, " +
               std::string(example) + ".";
    if (trimmed(request.prompt).empty())
        return "Nothing to repeat: give the prompt after the interval, " + std::string(example) + ".";
    return std::nullopt;
}

} // namespace kestrune

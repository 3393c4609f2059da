#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// One token of the small LaTeX subset that math is read into.
struct TWMathToken {
    enum class Kind { text, number, ident, op, frac, group, space };

    Kind kind = Kind::space;
    // The characters of a text, number, identifier or operator token.
    std::string value;
    // A group's tokens, or a fraction's numerator.
    std::vector<TWMathToken> first;
    // A fraction's denominator.
    std::vector<TWMathToken> second;

    static TWMathToken text(std::string s) { return {Kind::text, std::move(s), {}, {}}; }
    static TWMathToken number(std::string s) { return {Kind::number, std::move(s), {}, {}}; }
    static TWMathToken ident(std::string s) { return {Kind::ident, std::move(s), {}, {}}; }
    static TWMathToken op(std::string s) { return {Kind::op, std::move(s), {}, {}}; }
    static TWMathToken frac(std::vector<TWMathToken> num, std::vector<TWMathToken> den) {
        return {Kind::frac, {}, std::move(num), std::move(den)};
    }
    static TWMathToken group(std::vector<TWMathToken> tokens) {
        return {Kind::group, {}, std::move(tokens), {}};
    }
    static TWMathToken space() { return {}; }

    // Groups and fractions nest at most this deep; deeper braces keep their tokens in the enclosing row.
    static constexpr std::size_t maxNesting = 32;

    // Reads math source into tokens in one pass, nesting kept with an explicit stack (an unclosed "{"
    // takes the rest of the source without reading it twice). Never fails.
    static std::vector<TWMathToken> tokenize(std::string_view source);
    // From `position` (a byte offset): skips white space, requires "{" and returns the raw content up to
    // the matching "}" (depth-counted), leaving `position` after it; an unclosed group runs to the end.
    // Without "{", none, and `position` stays at that character.
    static std::optional<std::string> readBracedGroup(std::string_view source, std::size_t& position);

    bool operator==(const TWMathToken&) const = default;
};

// "&amp;", then "&lt;", then "&gt;" replaced, in that order, as the math views do before tokenizing.
std::string unescapeMathEntities(std::string_view source);

} // namespace kestrune

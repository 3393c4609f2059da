#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Pieces of inline syntax that are read in one go from a position.
namespace kestrune::rich {

struct InlineLinkTail {
    std::size_t end = 0;
    std::string destination;
};

// "(destination "title")" right at `at`, not reading at or past `limit`.
std::optional<InlineLinkTail> readLinkTail(std::string_view text, std::size_t at, std::size_t limit);

struct Autolink {
    // After the closing ">"; the label is what stands between the brackets.
    std::size_t end = 0;
    std::string destination;
};

// "<scheme:…>" or "<name@host>" at `at`.
std::optional<Autolink> readAutolink(std::string_view text, std::size_t at);

struct Entity {
    std::size_t end = 0;
    std::string decoded;
};

// "&name;", "&#digits;" or "&#xhex;" at `at`.
std::optional<Entity> readEntity(std::string_view text, std::size_t at);

bool isAsciiPunctuation(char c);
void appendUtf8(std::string& out, char32_t c);

} // namespace kestrune::rich

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

// search_replace's matching. On a file with CR LF line ends the text to find matches whichever line
// ends it is written with (read_file shows such lines without their CR), and the replacement is written
// with the line ends of the text it replaces (those of its line when it replaces none, the file's
// prevailing ones for a last line without an end); on any other file both are taken byte for byte.
struct TextReplacement {
    // How many times the text to find occurs, without overlaps; 0 when it does not.
    std::size_t matches = 0;
    // The new text; set only when something was replaced (every match with `all`, else the single one).
    std::string text;
};

TextReplacement replaceText(std::string_view text, std::string_view oldText, std::string_view newText,
                            bool all);

} // namespace kestrune

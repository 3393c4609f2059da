/*
 * Reads and sets one string setting in TOML text line by line, without parsing the whole, so that
 * other lines, comments and their order are kept. Both functions split the text at line feeds and
 * let header lines switch a flag that tells whether the current line belongs to the wanted table.
 * The writer returns the new text and leaves storing it to the caller.
 */
#include "Model/Toml.hpp"

namespace kestrune {

namespace {

// Spaces and tabs, and the carriage return of a file saved with CR LF line ends.
std::string_view trimLine(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The pieces are views into `text` and must not outlive it. "a\n" gives "a" and an empty piece, so
// joining with line feeds restores the text.
std::vector<std::string_view> splitAtLineFeeds(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Takes in "[[...]]" lines as well, which also end the table before them.
bool isHeaderLine(std::string_view trimmedLine) {
    return trimmedLine.starts_with('[');
}

// A header matches with or without a trailing comment, as the whole-file reader sees it.
bool isHeaderOf(std::string_view trimmedLine, std::string_view header) {
    return trimLine(withoutTomlComment(trimmedLine)) == header;
}

// After the key only blanks may come before "=", so "theme" does not match "theme_dark = ...".
bool isAssignmentTo(std::string_view trimmedLine, std::string_view key) {
    if (!trimmedLine.starts_with(key))
        return false;
    std::string_view rest = trimmedLine.substr(key.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    return rest.starts_with('=');
}

// Looks for line feed, vertical tab, form feed and carriage return, then for the UTF-8 bytes of
// U+0085, U+2028 and U+2029. The length checks keep a sequence cut off at the end from being read
// past.
bool holdsLineBreak(std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c >= 0x0A && c <= 0x0D)
            return true;
        if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x85)
            return true;
        if (c == 0xE2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(value[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(value[i + 2]) == 0xA9))
            return true;
    }
    return false;
}

std::string headerFor(std::string_view table) {
    return "[" + std::string(table) + "]";
}

} // namespace

// Sets `key` in `table`, adding the key or the table when absent. With table "ui", key "theme" and
// value "b", the text "[ui]\ntheme = \"a\"\n" becomes "[ui]\ntheme = \"b\"\n". A value with a line
// break gives none, as the setting must fit on one line.
std::optional<std::string> tomlTextSettingValue(std::string_view text, std::string_view table,
                                                std::string_view key, std::string_view value) {
    if (holdsLineBreak(value))
        return std::nullopt;
    const std::string header = headerFor(table);
    const std::string newLine = std::string(key) + " = \"" + escapeTomlString(value) + "\"";

    std::vector<std::string> output;
    bool insideTable = false;
    bool written = false;
    bool headerSeen = false;
    for (std::string_view line : splitAtLineFeeds(text)) {
        std::string_view trimmedLine = trimLine(line);
        if (isHeaderLine(trimmedLine)) {
            // The wanted table ends here without the key, so the setting goes in just before the
            // next header.
            if (insideTable && !written) {
                output.push_back(newLine);
                written = true;
            }
            insideTable = isHeaderOf(trimmedLine, header);
            headerSeen = headerSeen || insideTable;
            output.emplace_back(line);
        } else if (insideTable && isAssignmentTo(trimmedLine, key)) {
            // The first assignment is replaced as a whole line and later ones in the table are
            // dropped, since TOML allows a key once per table.
            if (!written)
                output.push_back(newLine);
            written = true;
        } else {
            output.emplace_back(line);
        }
    }
    // The last table has no following header to trigger the insertion above.
    if (insideTable && !written)
        output.push_back(newLine);
    if (!headerSeen) {
        // Adds a separating empty line unless one is there: "a = 1" and "a = 1\n" both give "a =
        // 1\n\n[ui]\n...".
        if (!output.empty() && !output.back().empty())
            output.emplace_back();
        output.push_back(header);
        output.push_back(newLine);
    }

    std::string result;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (i)
            result += '\n';
        result += output[i];
    }
    if (!result.ends_with('\n'))
        result += '\n';
    return result;
}

// Returns the first double-quoted value assigned to `key` in `table`; an assignment without such
// quotes is passed over and the search goes on.
std::optional<std::string> tomlStringInText(std::string_view text, std::string_view key,
                                            std::string_view table) {
    const std::string header = headerFor(table);
    bool insideTable = false;
    for (std::string_view line : splitAtLineFeeds(text)) {
        std::string_view trimmedLine = trimLine(line);
        if (isHeaderLine(trimmedLine)) {
            insideTable = isHeaderOf(trimmedLine, header);
            continue;
        }
        if (!insideTable || !isAssignmentTo(trimmedLine, key))
            continue;
        std::string_view content = withoutTomlComment(trimmedLine);
        std::size_t first = content.find('"');
        // The last quote, not the next one, closes the value, so escaped quotes inside stay part
        // of it. The comment is removed first because it may hold quotes too.
        std::size_t last = content.rfind('"');
        if (first != std::string_view::npos && last > first)
            return unescapeTomlString(content.substr(first + 1, last - first - 1));
    }
    return std::nullopt;
}

} // namespace kestrune

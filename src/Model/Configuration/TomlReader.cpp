/*
 * Reads configuration text line by line into a typed document. The text is cut into lines, a line
 * is classified as header, assignment or neither, and an assignment's value text is turned into a
 * bool, number, string, list or map. Lines, keys and value texts are views into the caller's text,
 * which must outlive them, while the finished document owns copies. A line that cannot be read is
 * reported and skipped, and the reading goes on. The helpers for breaks, comments and escapes are
 * shared with the line writer, so both see the same lines and values.
 */
#include "Model/Configuration/Toml.hpp"
#include "Support/Text.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <locale.h>

namespace kestrune {

namespace {

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && isSpaceOrTab(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpaceOrTab(text.back()))
        text.remove_suffix(1);
    return text;
}

// Blanks and ASCII line breaks at both ends, for the pieces of arrays and inline tables.
std::string_view trimWhitespace(std::string_view text) {
    auto isWhite = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isWhite(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isWhite(text.back()))
        text.remove_suffix(1);
    return text;
}

// Length of the line break starting at `i` (LF, VT, FF, CR, NEL, LS, PS), or 0.
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
    // the comparisons below would not match.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x0A && c <= 0x0D)
        return 1;
    // The longer breaks are matched as UTF-8 bytes: NEL is C2 85, LS is E2 80 A8 and PS is E2 80
    // A9. The size checks keep a lead byte at the very end from reading past the text.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
        return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        unsigned char third = static_cast<unsigned char>(text[i + 2]);
        if (third == 0xA8 || third == 0xA9)
            return 3;
    }
    return 0;
}

// Takes an optional sign and decimal digits. A number beyond 64 bits, such as 9223372036854775808,
// gives nullopt, and parseTomlValue then reads it as a double.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    // Without this check "+-5" would lose its plus and be read as -5.
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::int64_t value = 0;
    // from_chars takes a leading "-" but not "+".
    std::string_view parsed = text.front() == '+' ? digits : text;
    auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (error != std::errc() || end != parsed.data() + parsed.size())
        return std::nullopt;
    return value;
}

// strtod in the C locale: the process locale may use a decimal comma.
std::optional<double> parseDouble(std::string_view text) {
    // strtod would skip leading white space; the value text must be a number as a whole.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    // Made once, on the first call, and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // strtod needs a terminating NUL, which a view does not promise.
    std::string copy(text);
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale);
    // A number followed by anything else is refused: in "1.5x" the parse stops at the x, short of
    // the end. Forms strtod knows, such as "1e3" or "inf", do pass.
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    return value;
}

std::optional<std::string> asString(const TomlValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    return std::nullopt;
}

// A quoted value whose last quote is its opening one, or one a backslash escapes.
bool stringLacksClosingQuote(std::string_view value) {
    if (value.size() < 2 || value.back() != '"')
        return true;
    // An odd run of backslashes means the last quote is escaped. `"a\"` has one, so the string is
    // still open; in `"a\\"` the two pair up and the quote closes it. The loop stops before the
    // opening quote.
    std::size_t backslashes = 0;
    for (std::size_t i = value.size() - 1; i > 1 && value[i - 1] == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

// Why a line (its comment cut, trimmed) cannot be read; none for one that can.
std::optional<std::string> lineProblem(std::string_view line, const TomlLineMeaning& meaning) {
    // Arrays of tables are outside the subset and passed over by design, their keys kept where they fall.
    if (line.empty() || line.starts_with("[["))
        return std::nullopt;
    if (meaning.kind == TomlLineMeaning::Kind::unreadHeader)
        return "a table header without its closing \"]\"";
    if (meaning.kind == TomlLineMeaning::Kind::nothing)
        return "neither a [table] header nor a key = value line";
    if (meaning.kind != TomlLineMeaning::Kind::assignment)
        return std::nullopt;
    if (meaning.key.empty())
        return "a value without a key";
    const std::string_view value = meaning.value;
    // Has to come before the checks below, since front() and back() need a non-empty view.
    if (value.empty())
        return "a key without a value";
    if (value.front() == '"' && stringLacksClosingQuote(value))
        return "a string without its closing quote";
    if (value.front() == '[' && value.back() != ']')
        return "a list without its closing \"]\"";
    if (value.front() == '{' && value.back() != '}')
        return "an inline table without its closing \"}\"";
    return std::nullopt;
}

} // namespace

// Uses the same break test as splitTomlLines, so the line writer refuses exactly the values that
// would be cut in two.
bool holdsTomlLineBreak(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lineBreakLength(text, i))
            return true;
    return false;
}

// Gives at least one line: empty text yields one empty line, and "a\n" yields "a" and an empty
// last line. Joining the texts and their breaks again restores the input.
std::vector<TomlLine> splitTomlLines(std::string_view text) {
    std::vector<TomlLine> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = lineBreakLength(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        // Counted as two breaks, CR LF would add an empty line after every real one and shift the
        // line numbers of reported problems.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            length = 2;
        lines.push_back({text.substr(start, i - start), text.substr(i, length)});
        i += length;
        start = i;
    }
    lines.push_back({text.substr(start), {}});
    return lines;
}

TomlLineMeaning readTomlLine(std::string_view rawLine) {
    TomlLineMeaning meaning;
    std::string_view line = trimSpacesAndTabs(withoutTomlComment(rawLine));
    // The comment is already cut here, so "[a] # note" still ends in "]" and counts as a header.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        std::string_view inner = line.substr(1, line.size() - 2);
        if (!inner.empty() && inner.front() == '[')
            return meaning; // arrays of tables are not part of the subset
        meaning.kind = TomlLineMeaning::Kind::header;
        for (std::string_view piece : splitDroppingEmpty(inner, '.')) {
            if (!meaning.table.empty())
                meaning.table += '.';
            meaning.table += piece;
        }
        return meaning;
    }
    // Comes before the search for "=", so "[a = 1" is an unread header and not an assignment to a
    // key named "[a".
    if (!line.empty() && line.front() == '[' && !line.starts_with("[[")) {
        meaning.kind = TomlLineMeaning::Kind::unreadHeader;
        return meaning;
    }
    // The first "=" splits the line, so `url = "a=b"` gives the key `url` and the value `"a=b"`.
    // Either side may be empty; lineProblem reports that for the whole-file reader.
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return meaning;
    meaning.kind = TomlLineMeaning::Kind::assignment;
    meaning.key = trimSpacesAndTabs(line.substr(0, equals));
    meaning.value = trimSpacesAndTabs(line.substr(equals + 1));
    return meaning;
}

std::string_view withoutByteOrderMark(std::string_view text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (text.starts_with(mark))
        text.remove_prefix(mark.size());
    return text;
}

std::string_view withoutTomlComment(std::string_view line) {
    bool inString = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Steps over the escaped character, so in `"a\"#b"` the inner quote does not end the
        // string and the "#" stays part of the value.
        if (inString && c == '\\') {
            ++i;
        } else if (c == '"') {
            inString = !inString;
        } else if (c == '#' && !inString) {
            return line.substr(0, i);
        }
    }
    return line;
}

std::string unescapeTomlString(std::string_view inner) {
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // Both characters are consumed at once, so the second backslash of a pair cannot escape
        // what follows it. A lone backslash at the end is kept.
        if (inner[i] == '\\' && i + 1 < inner.size() && (inner[i + 1] == '"' || inner[i + 1] == '\\')) {
            out += inner[i + 1];
            ++i;
        } else {
            out += inner[i];
        }
    }
    return out;
}

// Escapes both characters that unescapeTomlString undoes, so a value survives writing and reading:
// `C:\new` is written as `C:\\new` and comes back as it was. Line breaks are not escaped, which is
// why the line writer refuses them.
std::string escapeTomlString(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// The order of the tests decides the type. Quotes keep `"true"` and `"5"` strings, and integers
// come before doubles because 5 would pass as both, and a look-up for std::int64_t would then miss
// it. What fits no form, such as a bare word, becomes a string as it stands.
TomlValue parseTomlValue(std::string_view text) {
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    // The size check keeps a lone quote from serving as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return unescapeTomlString(text.substr(1, text.size() - 2));
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        TomlStringList list;
        std::string_view inner = trimWhitespace(text.substr(1, text.size() - 2));
        for (std::string_view piece : splitDroppingEmpty(inner, ',')) {
            // Quoted elements lose their quotes, and bare words are strings already. An element of
            // another type, such as 2 or true, goes in as its source text.
            if (auto element = asString(parseTomlValue(trimWhitespace(piece))))
                list.push_back(*element);
            else
                list.emplace_back(piece);
        }
        return list;
    }
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        TomlStringMap map;
        for (std::string_view piece : splitDroppingEmpty(text.substr(1, text.size() - 2), ',')) {
            piece = trimWhitespace(piece);
            std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos)
                continue;
            // Keys may be quoted or bare, as both come back as strings. A value of another type,
            // such as 5 or true, is stored as an empty string, and a repeated key keeps its last
            // value.
            auto key = asString(parseTomlValue(trimWhitespace(piece.substr(0, equals))));
            auto value = asString(parseTomlValue(trimWhitespace(piece.substr(equals + 1))));
            map[key.value_or("")] = value.value_or("");
        }
        return map;
    }
    if (auto integer = parseInteger(text))
        return *integer;
    if (auto number = parseDouble(text))
        return *number;
    return std::string(text);
}

TomlDocument parseToml(std::string_view text, std::vector<TomlProblem>* problems) {
    TomlDocument document;
    std::optional<std::string> currentTable;
    // Under a header that could not be read the keys belong to no table that is known.
    bool inUnreadTable = false;
    std::size_t lineNumber = 0;
    for (const TomlLine& rawLine : splitTomlLines(withoutByteOrderMark(text))) {
        ++lineNumber;
        TomlLineMeaning line = readTomlLine(rawLine.text);
        // Cut and trimmed as in readTomlLine, because the meaning does not carry the line that
        // lineProblem has to look at.
        const std::string_view shown = trimSpacesAndTabs(withoutTomlComment(rawLine.text));
        if (std::optional<std::string> problem = lineProblem(shown, line)) {
            if (problems)
                problems->push_back({lineNumber, std::move(*problem)});
            // Without this flag the keys that follow would land in the table opened before the
            // unreadable header. The next readable header clears it.
            if (line.kind == TomlLineMeaning::Kind::unreadHeader)
                inUnreadTable = true;
            continue;
        }
        if (line.kind == TomlLineMeaning::Kind::header) {
            inUnreadTable = false;
            // A repeated header keeps the keys already collected, and a table without keys still
            // gets an entry.
            document.try_emplace(line.table, TomlTable{});
            currentTable = line.table.empty() ? std::nullopt : std::optional<std::string>(line.table);
            continue;
        }
        // Blank lines and "[[x]]" lines also end up here. They leave currentTable alone, so keys
        // after "[[x]]" join the table opened before it.
        if (line.kind != TomlLineMeaning::Kind::assignment || inUnreadTable)
            continue;
        std::string key(line.key);
        TomlValue value = parseTomlValue(line.value);
        if (!currentTable) {
            // A table and a value of one name: the table wins, whichever comes first, so a key the line
            // writer sets in that table is never lost to a top-level line after it.
            if (auto found = document.find(key); found == document.end())
                document.emplace(std::move(key), std::move(value));
            else if (std::holds_alternative<TomlValue>(found->second))
                found->second = std::move(value);
            continue;
        }
        TomlEntry& entry = document[*currentTable];
        // With `a = 1` above `[a]`, try_emplace left the plain value in place. It gives way here
        // to a table, as std::get below would throw on it.
        if (!std::holds_alternative<TomlTable>(entry))
            entry = TomlTable{};
        // A key given twice in a table keeps its last value.
        std::get<TomlTable>(entry)[key] = std::move(value);
    }
    return document;
}

// Null both when the name is absent and when it holds a plain value. The pointer leads into the
// document, so it must not be used after the document is gone.
const TomlTable* tomlTable(const TomlDocument& document, const std::string& name) {
    auto found = document.find(name);
    return found == document.end() ? nullptr : std::get_if<TomlTable>(&found->second);
}

// The counterpart for plain values: null when the name belongs to a table.
const TomlValue* tomlTopLevelValue(const TomlDocument& document, const std::string& key) {
    auto found = document.find(key);
    return found == document.end() ? nullptr : std::get_if<TomlValue>(&found->second);
}

} // namespace kestrune

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrune {

// The line-oriented TOML subset of config.toml: one-line values only, tables never nested in
// tables. A header [a.b] makes one top-level entry named "a.b".
using TomlStringList = std::vector<std::string>;
using TomlStringMap = std::map<std::string, std::string>;
using TomlValue = std::variant<bool, std::int64_t, double, std::string, TomlStringList, TomlStringMap>;
using TomlTable = std::map<std::string, TomlValue>;
using TomlEntry = std::variant<TomlValue, TomlTable>;
using TomlDocument = std::map<std::string, TomlEntry>;

// A line of the file the whole-file reader could not read, counted from 1, and why.
struct TomlProblem {
    std::size_t line = 0;
    std::string what;
    bool operator==(const TomlProblem&) const = default;
};

// The whole-file reader. Never fails: nothing of a line it cannot read is used, nor the keys under a
// table header it cannot read; each such line is added to `problems` when given.
TomlDocument parseToml(std::string_view text, std::vector<TomlProblem>* problems = nullptr);

// One value text (already trimmed of its key and comment). Never fails.
TomlValue parseTomlValue(std::string_view text);

// Whether the text holds a character that ends a line for the whole-file reader.
bool holdsTomlLineBreak(std::string_view text);

// One line as the whole-file reader cuts the text: at LF, VT, FF, CR, NEL, LS and PS, with CR LF
// one break. `lineBreak` is the break that ended the line, empty for the last one.
struct TomlLine {
    std::string_view text;
    std::string_view lineBreak;
};
std::vector<TomlLine> splitTomlLines(std::string_view text);

// What one line means to the whole-file reader. The line writer and the line reader find tables and
// keys through it too, so a value they write or read is the one the whole-file reader sees.
struct TomlLineMeaning {
    // `unreadHeader`: a line that opens with "[" but is no header ("[models" without its "]"). It
    // ends the table before it, and the keys under it belong to no table.
    enum class Kind { nothing, header, unreadHeader, assignment };
    Kind kind = Kind::nothing;
    // A header's table: its dot-separated pieces without empty ones ("[a..b]" opens "a.b"). An empty
    // name ("[]", "[.]") returns to the top level.
    std::string table;
    // An assignment's key and value text, both trimmed, the comment cut.
    std::string_view key;
    std::string_view value;
};
TomlLineMeaning readTomlLine(std::string_view line);

// The text without a leading UTF-8 byte order mark, which some editors put before the first line.
std::string_view withoutByteOrderMark(std::string_view text);

// The line without its comment: the first "#" outside a double-quoted string starts it.
std::string_view withoutTomlComment(std::string_view line);

// A double-quoted value as written by the line writer: `\"` and `\\` are escapes, every other
// backslash stays as it stands, so hand-written paths like "C:\dir" read unchanged.
std::string unescapeTomlString(std::string_view inner);
std::string escapeTomlString(std::string_view value);

// The text with `key = "value"` set in [table]: an existing line for the key is replaced, a
// missing one is added at the end of the table's block, a missing table is appended. Every
// other line stays as it was. Nullopt when the value holds a line break (it would split the line).
std::optional<std::string> tomlTextSettingValue(std::string_view text, std::string_view table,
                                                std::string_view key, std::string_view value);

// The quoted value of `key` in [table], read line by line; nullopt when there is none.
std::optional<std::string> tomlStringInText(std::string_view text, std::string_view key,
                                            std::string_view table);

// Typed look-ups into a parsed document.
const TomlTable* tomlTable(const TomlDocument& document, const std::string& name);
const TomlValue* tomlTopLevelValue(const TomlDocument& document, const std::string& key);
template <class T> const T* tomlGet(const TomlTable* table, const std::string& key) {
    if (!table)
        return nullptr;
    auto found = table->find(key);
    return found == table->end() ? nullptr : std::get_if<T>(&found->second);
}

} // namespace kestrune

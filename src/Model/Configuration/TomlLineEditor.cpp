#include "Model/Configuration/Toml.hpp"

namespace kestrune {

namespace {

// A header, or a line meant as one that cannot be read: either ends the table before it.
bool isHeaderLine(const TomlLineMeaning& line) {
    return line.kind == TomlLineMeaning::Kind::header || line.kind == TomlLineMeaning::Kind::unreadHeader;
}

bool opensTable(const TomlLineMeaning& line, std::string_view table) {
    return line.kind == TomlLineMeaning::Kind::header && line.table == table;
}

bool isAssignmentTo(const TomlLineMeaning& line, std::string_view key) {
    return line.kind == TomlLineMeaning::Kind::assignment && line.key == key;
}

// The remark at the end of a key line with the blanks before it ("  # note"); empty when none.
std::string_view trailingComment(std::string_view line) {
    std::string_view code = withoutTomlComment(line);
    if (code.size() == line.size())
        return {};
    std::size_t start = code.find_last_not_of(" \t");
    std::string_view comment = line.substr(start == std::string_view::npos ? 0 : start + 1);
    while (!comment.empty() && (comment.back() == ' ' || comment.back() == '\t'))
        comment.remove_suffix(1);
    return comment;
}

std::string headerFor(std::string_view table) {
    return "[" + std::string(table) + "]";
}

} // namespace

std::optional<std::string> tomlTextSettingValue(std::string_view text, std::string_view table,
                                                std::string_view key, std::string_view value) {
    if (holdsTomlLineBreak(value))
        return std::nullopt;
    // A byte order mark stays where it was and does not hide a header on the first line.
    const std::string_view body = withoutByteOrderMark(text);
    const std::string_view byteOrderMark = text.substr(0, text.size() - body.size());
    const std::string newLine = std::string(key) + " = \"" + escapeTomlString(value) + "\"";

    // Each line with the break that followed it; an added line, and the last line when one follows
    // it, end with a line feed.
    std::vector<TomlLine> output;
    std::string replacement;
    bool insideTable = false;
    bool written = false;
    bool headerSeen = false;
    for (const TomlLine& line : splitTomlLines(body)) {
        TomlLineMeaning meaning = readTomlLine(line.text);
        if (isHeaderLine(meaning)) {
            if (insideTable && !written) {
                output.push_back({newLine, {}});
                written = true;
            }
            insideTable = opensTable(meaning, table);
            headerSeen = headerSeen || insideTable;
            output.push_back(line);
        } else if (insideTable && isAssignmentTo(meaning, key)) {
            // The user's remark on the line outlives the value it stood beside.
            if (!written) {
                replacement = newLine + std::string(trailingComment(line.text));
                output.push_back({replacement, line.lineBreak});
            }
            written = true;
        } else {
            output.push_back(line);
        }
    }
    const std::string header = headerFor(table);
    if (insideTable && !written)
        output.push_back({newLine, {}});
    if (!headerSeen) {
        if (!output.empty() && !output.back().text.empty())
            output.push_back({});
        output.push_back({header, {}});
        output.push_back({newLine, {}});
    }

    std::string result(byteOrderMark);
    for (std::size_t i = 0; i < output.size(); ++i) {
        result += output[i].text;
        if (i + 1 < output.size())
            result += output[i].lineBreak.empty() ? std::string_view("\n") : output[i].lineBreak;
    }
    if (!result.ends_with('\n'))
        result += '\n';
    return result;
}

std::optional<std::string> tomlStringInText(std::string_view text, std::string_view key,
                                            std::string_view table) {
    bool insideTable = false;
    for (const TomlLine& line : splitTomlLines(withoutByteOrderMark(text))) {
        TomlLineMeaning meaning = readTomlLine(line.text);
        if (isHeaderLine(meaning)) {
            insideTable = opensTable(meaning, table);
            continue;
        }
        if (!insideTable || !isAssignmentTo(meaning, key))
            continue;
        std::size_t first = meaning.value.find('"');
        std::size_t last = meaning.value.rfind('"');
        if (first != std::string_view::npos && last > first)
            return unescapeTomlString(meaning.value.substr(first + 1, last - first - 1));
    }
    return std::nullopt;
}

} // namespace kestrune

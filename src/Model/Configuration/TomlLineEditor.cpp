#include "Model/Configuration/Toml.hpp"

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

// The line without its comment, as the whole-file reader sees it.
std::string_view withoutComment(std::string_view trimmedLine) {
    return trimLine(withoutTomlComment(trimmedLine));
}

// A table header exactly as the whole-file reader takes one, so that a written value is the one
// it reads back: "[" to "]" once the comment is cut. An array-of-tables line ("[[servers]]") or an
// unclosed "[" is not a header: the reader keeps the current table across it.
bool isHeaderLine(std::string_view trimmedLine) {
    std::string_view content = withoutComment(trimmedLine);
    return content.size() >= 2 && content.front() == '[' && content.back() == ']' && content[1] != '[';
}

bool isHeaderOf(std::string_view trimmedLine, std::string_view header) {
    return withoutComment(trimmedLine) == header;
}

bool isAssignmentTo(std::string_view trimmedLine, std::string_view key) {
    if (!trimmedLine.starts_with(key))
        return false;
    std::string_view rest = trimmedLine.substr(key.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    return rest.starts_with('=');
}

// The remark at the end of a key line with the blanks before it ("  # note"); empty when none.
std::string_view trailingComment(std::string_view line) {
    std::string_view code = withoutTomlComment(line);
    if (code.size() == line.size())
        return {};
    std::size_t start = code.find_last_not_of(" \t");
    std::string_view comment = line.substr(start == std::string_view::npos ? 0 : start + 1);
    while (!comment.empty() && (comment.back() == ' ' || comment.back() == '\t' || comment.back() == '\r'))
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
    const std::string header = headerFor(table);
    const std::string newLine = std::string(key) + " = \"" + escapeTomlString(value) + "\"";

    std::vector<std::string> output;
    bool insideTable = false;
    bool written = false;
    bool headerSeen = false;
    for (std::string_view line : splitAtLineFeeds(body)) {
        std::string_view trimmedLine = trimLine(line);
        if (isHeaderLine(trimmedLine)) {
            if (insideTable && !written) {
                output.push_back(newLine);
                written = true;
            }
            insideTable = isHeaderOf(trimmedLine, header);
            headerSeen = headerSeen || insideTable;
            output.emplace_back(line);
        } else if (insideTable && isAssignmentTo(trimmedLine, key)) {
            // The user's remark on the line outlives the value it stood beside.
            if (!written)
                output.push_back(newLine + std::string(trailingComment(line)));
            written = true;
        } else {
            output.emplace_back(line);
        }
    }
    if (insideTable && !written)
        output.push_back(newLine);
    if (!headerSeen) {
        if (!output.empty() && !output.back().empty())
            output.emplace_back();
        output.push_back(header);
        output.push_back(newLine);
    }

    std::string result(byteOrderMark);
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (i)
            result += '\n';
        result += output[i];
    }
    if (!result.ends_with('\n'))
        result += '\n';
    return result;
}

std::optional<std::string> tomlStringInText(std::string_view text, std::string_view key,
                                            std::string_view table) {
    const std::string header = headerFor(table);
    bool insideTable = false;
    for (std::string_view line : splitAtLineFeeds(withoutByteOrderMark(text))) {
        std::string_view trimmedLine = trimLine(line);
        if (isHeaderLine(trimmedLine)) {
            insideTable = isHeaderOf(trimmedLine, header);
            continue;
        }
        if (!insideTable || !isAssignmentTo(trimmedLine, key))
            continue;
        std::string_view content = withoutTomlComment(trimmedLine);
        std::size_t first = content.find('"');
        std::size_t last = content.rfind('"');
        if (first != std::string_view::npos && last > first)
            return unescapeTomlString(content.substr(first + 1, last - first - 1));
    }
    return std::nullopt;
}

} // namespace kestrune

#include "Engine/Publishing/TurnNotificationText.hpp"

#include "Support/Regex.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace kestrune::TurnNotificationText {

namespace {

constexpr std::size_t titleLimit = 48;
constexpr std::size_t titleCut = 45;
constexpr std::size_t previewLimit = 160;
constexpr std::size_t previewCut = 159;
// A word cut is used only when it keeps more than this many characters.
constexpr std::size_t previewMinimumCut = 40;
constexpr std::size_t shortestSentence = 11;
// The preview reads the reply's first few kilobytes, more while they strip to too little to decide
// it (a long table or code block first), and never more than the maximum.
constexpr std::size_t previewStartBytes = 4 * 1024;
constexpr std::size_t previewMaximumStartBytes = 64 * 1024;
// Stripped text this long decides the preview: its characters up to the cut and the one after.
constexpr std::size_t previewSettledLength = previewLimit + 2;
constexpr std::string_view fence = "```";
constexpr std::string_view ellipsis = "\u2026";

// One replacement step. A pattern that does not compile, or a match that cannot be decided, leaves
// the text as it was.
class Step {
  public:
    Step(std::string_view pattern, std::string_view replacement) : replacement_(replacement) {
        try {
            regex_.emplace(pattern);
        } catch (const RegexError&) {
        }
    }
    std::string operator()(std::string text) const {
        if (!regex_) {
            return text;
        }
        try {
            return regex_->replaceAll(text, replacement_);
        } catch (const RegexError&) {
            return text;
        }
    }

  private:
    std::optional<Regex> regex_;
    std::string_view replacement_;
};

// The pieces between runs of white space and line breaks, joined by single spaces.
std::string collapsedBlanks(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // ASCII blanks split here; `trimmed` takes any other white space off the pieces' ends.
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isBlank(text[i])) {
            const std::string piece = trimmed(text.substr(start, i - start));
            if (!piece.empty()) {
                if (!out.empty()) {
                    out += ' ';
                }
                out += piece;
            }
            start = i + 1;
        }
    }
    return out;
}

std::string erased(std::string text, char c) {
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

bool isHorizontalRule(const std::string& line) {
    const std::string compact = erased(line, ' ');
    if (compact == "---" || compact == "***" || compact == "___") {
        return true;
    }
    return compact.size() >= 3 && std::all_of(compact.begin(), compact.end(),
                                              [](char c) { return c == '-' || c == '*' || c == '_'; });
}

// The first `count` characters of `text` up to the last space before their end when that space lies
// past `minimum` characters.
std::string cutAtWord(std::string_view text, std::size_t count, std::size_t minimum) {
    const std::string prefix = graphemePrefix(text, count);
    const std::size_t space = prefix.rfind(' ');
    if (space != std::string::npos && graphemeCount(std::string_view(prefix).substr(0, space)) > minimum) {
        return prefix.substr(0, space);
    }
    return prefix;
}

// The first `bytes` of `reply` at most, cut at a line break (else between characters), and before
// a code fence still open there. Markdown spans lines only inside fences, so what the start strips to
// begins what the whole reply strips to.
std::string replyStart(std::string_view reply, std::size_t bytes) {
    std::string start;
    if (reply.size() <= bytes) {
        start = reply;
    } else if (const std::size_t lineBreak = reply.substr(0, bytes + 1).find_last_of("\r\n");
               lineBreak != std::string_view::npos) {
        start = reply.substr(0, lineBreak);
    } else {
        // A few bytes past the cut let the last character whole into the window.
        start = graphemePrefixFittingBytes(reply.substr(0, bytes + 64), bytes);
    }
    // Fences pair up from the first, as the stripping's pattern takes them.
    for (std::size_t open = start.find(fence); open != std::string::npos;) {
        const std::size_t close = start.find(fence, open + fence.size());
        if (close == std::string::npos) {
            start.resize(open);
            break;
        }
        open = start.find(fence, close + fence.size());
    }
    return start;
}

} // namespace

OutcomeTexts outcomeTexts(TurnNotificationService::Outcome outcome) {
    switch (outcome) {
    case TurnNotificationService::Outcome::completed:
        return {"Done", "Agent finished", "Response is ready in Kestrune."};
    case TurnNotificationService::Outcome::failed:
        return {"Failed", "Something went wrong", "The agent hit an error. Open the session for details."};
    case TurnNotificationService::Outcome::needsInput:
        return {"Needs input", "Waiting for you", "The agent needs your input."};
    }
    return {};
}

std::string cleanTitle(std::string_view title) {
    const std::string clean = collapsedBlanks(stripInlineMarkdown(sanitizeUtf8(title)));
    if (clean.empty()) {
        return std::string(productName);
    }
    if (graphemeCount(clean) <= titleLimit) {
        return clean;
    }
    return trimmedSpaces(graphemePrefix(clean, titleCut)) + std::string(ellipsis);
}

std::string previewText(std::string_view reply) {
    std::string stripped;
    for (std::size_t bytes = previewStartBytes;; bytes *= 4) {
        stripped = stripMarkdown(replyStart(reply, bytes));
        if (bytes >= reply.size() || bytes >= previewMaximumStartBytes ||
            graphemeCount(stripped) >= previewSettledLength) {
            break;
        }
    }
    const std::string sentence = firstSentence(stripped);
    if (sentence.empty() || graphemeCount(sentence) <= previewLimit) {
        return sentence;
    }
    return trimmed(cutAtWord(sentence, previewCut, previewMinimumCut)) + std::string(ellipsis);
}

std::string firstSentence(std::string_view text) {
    const std::string whole = trimmed(sanitizeUtf8(text));
    if (whole.empty()) {
        return whole;
    }
    const std::size_t end = whole.find_first_of(".!?");
    const std::string first = trimmed(std::string_view(whole).substr(0, end));
    if (graphemeCount(first) <= shortestSentence) {
        return whole;
    }
    return first.size() < whole.size() ? first + "." : first;
}

std::string stripMarkdown(std::string_view markdown) {
    static const Step fencedCode("```[\\s\\S]*?```", " ");
    static const Step inlineCode("`([^`]*)`", "$1");
    static const Step numberedItem("^\\d+\\.\\s+", "");

    std::string text = replacingAll(replacingAll(sanitizeUtf8(markdown), "\r\n", "\n"), "\r", "\n");
    text = inlineCode(fencedCode(std::move(text)));

    std::vector<std::string> paragraphs;
    std::vector<std::string> lines;
    const auto endParagraph = [&] {
        const std::string paragraph = trimmed(joined(lines, " "));
        if (!paragraph.empty()) {
            paragraphs.push_back(paragraph);
        }
        lines.clear();
    };
    for (const std::string& raw : splitLines(text)) {
        std::string line = trimmedSpaces(raw);
        if (line.empty()) {
            endParagraph();
            continue;
        }
        if (isTableLine(line) || isHorizontalRule(line)) {
            continue;
        }
        while (line.starts_with('#')) {
            const std::size_t heading = line.find_first_not_of('#');
            line = heading == std::string::npos ? std::string()
                                                : trimmedSpaces(std::string_view(line).substr(heading));
        }
        if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ ")) {
            line = "\u2022 " + trimmedSpaces(std::string_view(line).substr(2));
        } else if (const std::string rest = numberedItem(line); rest != line) {
            line = "\u2022 " + trimmedSpaces(rest);
        }
        if (line.starts_with("> ")) {
            line = trimmedSpaces(std::string_view(line).substr(2));
        }
        line = stripInlineMarkdown(line);
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
    }
    endParagraph();
    return joined(paragraphs, " ");
}

std::string stripInlineMarkdown(std::string_view text) {
    static const Step steps[] = {
        {"!\\[([^\\]]*)\\]\\([^)]*\\)", "$1"},
        {"\\[([^\\]]+)\\]\\([^)]*\\)", "$1"},
        {"\\*\\*([^*]+)\\*\\*", "$1"},
        {"__([^_]+)__", "$1"},
        {"\\*([^*]+)\\*", "$1"},
        {"_([^_]+)_", "$1"},
        {"~~([^~]+)~~", "$1"},
    };
    std::string out = sanitizeUtf8(text);
    for (const Step& step : steps) {
        out = step(std::move(out));
    }
    for (const std::string_view marker : {"**", "__", "~~"}) {
        out = replacingAll(out, marker, "");
    }
    return collapsedBlanks(out);
}

bool isTableLine(std::string_view line) {
    if (std::count(line.begin(), line.end(), '|') >= 2) {
        return true;
    }
    for (const char c : line) {
        if (c != '|' && c != ':' && c != '-' && c != ' ') {
            return false;
        }
    }
    return line.find('-') != std::string_view::npos;
}

} // namespace kestrune::TurnNotificationText

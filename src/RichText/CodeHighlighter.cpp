/*
 * Colours code by pattern, without parsing it. highlightCode keeps one token class for each byte,
 * lets the passes paint ranges of that array, and runsOf then folds equal neighbours into coloured
 * runs. The passes don't look at what others painted, so their order alone settles overlaps. All
 * offsets are UTF-8 bytes, and the class array must stay exactly as long as the code.
 */
#include "RichText/CodeHighlighter.hpp"

#include "RichText/CharacterClasses.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kestrune {

namespace {

using Classes = std::vector<CodeTokenClass>;

// The range is half-open and unchecked: callers must keep begin <= end <= classes.size().
void paint(Classes& classes, std::size_t begin, std::size_t end, CodeTokenClass tokenClass) {
    std::fill(classes.begin() + static_cast<std::ptrdiff_t>(begin),
              classes.begin() + static_cast<std::ptrdiff_t>(end), tokenClass);
}

// The line break itself is left out. On a last line without one, the end of the code is returned.
std::size_t lineEnd(std::string_view code, std::size_t from) {
    std::size_t end = code.find('\n', from);
    return end == std::string_view::npos ? code.size() : end;
}

// "//[^\n]*"
void lineComments(std::string_view code, Classes& classes) {
    for (std::size_t at = code.find("//"); at != std::string_view::npos; at = code.find("//", at)) {
        std::size_t end = lineEnd(code, at);
        paint(classes, at, end, CodeTokenClass::comment);
        // `end` is a line break or the end of the code, so the next search finds nothing of this
        // comment again and the loop always moves on.
        at = end;
    }
}

// "#(?!\!)[^\n]*"
void hashComments(std::string_view code, Classes& classes) {
    for (std::size_t at = code.find('#'); at != std::string_view::npos; at = code.find('#', at)) {
        if (at + 1 < code.size() && code[at + 1] == '!') {
            // Only the "#" of "#!" is passed over, not its line: in "#!/bin/sh # x" the second "#"
            // still starts a comment.
            ++at;
            continue;
        }
        std::size_t end = lineEnd(code, at);
        paint(classes, at, end, CodeTokenClass::comment);
        at = end;
    }
}

// "/\*[\s\S]*?\*/": once no "*/" follows, no later opener can close either.
void blockComments(std::string_view code, Classes& classes) {
    for (std::size_t at = code.find("/*"); at != std::string_view::npos; at = code.find("/*", at)) {
        std::size_t close = code.find("*/", at + 2);
        if (close == std::string_view::npos)
            return;
        paint(classes, at, close + 2, CodeTokenClass::comment);
        at = close + 2;
    }
}

bool isLineTerminator(char32_t c) {
    // The characters that "." in the string pattern does not match. A backslash before one of them
    // makes the string fail, while a line break without a backslash is allowed inside a string.
    return c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// '"([^"\\]|\\.)*"' and the same with "'" and the backtick. A start that fails, fails where every later
// start of the same quote before that point fails too (their scans fall into step), so those are skipped.
void stringLiterals(std::string_view code, Classes& classes) {
    constexpr std::string_view quotes = "\"'`";
    // One limit for each kind of quote, indexed by its place in `quotes`. Starts of that quote
    // below the limit are known to fail.
    std::array<std::size_t, 3> failedUpTo{0, 0, 0};
    for (std::size_t at = code.find_first_of(quotes); at != std::string_view::npos;
         at = code.find_first_of(quotes, at)) {
        char quote = code[at];
        std::size_t& frontier = failedUpTo[quotes.find(quote)];
        // In the text "a\"b with no closing quote, the scan from 0 skips the escaped quote at 3
        // and fails at the end, 5. The quote at 3 is then passed over without a scan. Rescanning
        // from each escaped quote would make the work quadratic on long unclosed text.
        if (at < frontier) {
            ++at;
            continue;
        }
        std::size_t q = at + 1;
        std::size_t end = std::string_view::npos;
        while (q < code.size()) {
            char c = code[q];
            if (c == quote) {
                end = q + 1;
                break;
            }
            if (c == '\\') {
                if (q + 1 >= code.size())
                    break;
                rich::CodePoint escaped = rich::codePointAt(code, q + 1);
                if (isLineTerminator(escaped.value))
                    break;
                // Skips the backslash and the whole escaped character, so an escaped quote can't
                // close the string and a multi-byte character isn't split.
                q += 1 + escaped.length;
                continue;
            }
            // Stepping by single bytes is enough here: bytes of a multi-byte UTF-8 character never
            // equal an ASCII quote or backslash.
            ++q;
        }
        if (end == std::string_view::npos) {
            frontier = std::min(q, code.size());
            // Moves one byte and not to the limit, because another kind of quote inside the failed
            // stretch may still start a string.
            ++at;
            continue;
        }
        paint(classes, at, end, CodeTokenClass::string);
        at = end;
    }
}

bool wordAt(std::string_view code, std::size_t at) {
    // The end of the code counts as no word character, so a number there is complete.
    return at < code.size() && rich::isWordCharacter(rich::codePointAt(code, at).value);
}

// Where the run of characters that `belongs` accepts, starting at `at`, ends.
std::size_t runEnd(std::string_view code, std::size_t at, bool (*belongs)(char32_t)) {
    // Returns `at` unchanged when the first character isn't accepted, or when `at` is already the
    // end; numbers reads that as "no digits".
    while (at < code.size()) {
        rich::CodePoint c = rich::codePointAt(code, at);
        if (!belongs(c.value))
            break;
        at += c.length;
    }
    return at;
}

// Walks the runs of word characters; `visit(begin, end)` sees each whole run.
template <typename Visit> void forEachWord(std::string_view code, Visit visit) {
    std::size_t at = 0;
    while (at < code.size()) {
        rich::CodePoint c = rich::codePointAt(code, at);
        if (!rich::isWordCharacter(c.value)) {
            at += c.length;
            continue;
        }
        std::size_t end = runEnd(code, at, rich::isWordCharacter);
        visit(at, end);
        at = end;
    }
}

// "\b\d+(?:\.\d+)?\b": a number starts a word and ends one, its decimal part only when that ends one.
void numbers(std::string_view code, Classes& classes) {
    // The word's end is ignored because a decimal part lies beyond it: "." is no word character,
    // so "3.14" is two words. From "3" the digits end at 1 and the fraction at 4, and 0 to 4 is
    // painted.
    forEachWord(code, [&](std::size_t begin, std::size_t) {
        std::size_t end = runEnd(code, begin, rich::isDecimalDigit);
        // The word starts with something other than a digit, as in "x1", so its digits are no
        // number.
        if (end == begin)
            return;
        if (end < code.size() && code[end] == '.') {
            std::size_t fraction = runEnd(code, end + 1, rich::isDecimalDigit);
            // In "1.5px" the fraction runs into "p", so this test fails and only the "1" is
            // painted below.
            if (fraction > end + 1 && !wordAt(code, fraction)) {
                paint(classes, begin, fraction, CodeTokenClass::number);
                return;
            }
        }
        // Leaves out digits that run into letters: "0x1F" stops after "0" at "x" and stays
        // unpainted.
        if (!wordAt(code, end))
            paint(classes, begin, end, CodeTokenClass::number);
    });
}

// "\b(?:word|…)\b": a keyword is a whole run of word characters.
void keywords(std::string_view code, const std::vector<std::string_view>& words, Classes& classes) {
    if (words.empty())
        return;
    forEachWord(code, [&](std::size_t begin, std::size_t end) {
        std::string_view word = code.substr(begin, end - begin);
        // Compares whole words and their case: "letter" doesn't match "let", and "if_x" is a
        // single word because the underscore belongs to it.
        if (std::find(words.begin(), words.end(), word) != words.end())
            paint(classes, begin, end, CodeTokenClass::keyword);
    });
}

std::vector<ColourRun> runsOf(const Classes& classes) {
    std::vector<ColourRun> runs;
    // Each run starts where the one before ended, so the runs cover the code without gaps. "x = 1"
    // gives 0 to 4 plain and 4 to 5 number; empty code gives no runs.
    for (std::size_t i = 0; i < classes.size();) {
        std::size_t j = i;
        while (j < classes.size() && classes[j] == classes[i])
            ++j;
        runs.push_back(ColourRun{i, j, codeTokenColour(classes[i])});
        i = j;
    }
    return runs;
}

} // namespace

Colour codeTokenColour(CodeTokenClass tokenClass) {
    switch (tokenClass) {
    case CodeTokenClass::comment:
        return Colour::named(NamedColour::secondary, 0.85);
    case CodeTokenClass::string:
        return Colour::srgb(0.98, 0.72, 0.45);
    case CodeTokenClass::number:
        return Colour::srgb(0.85, 0.78, 0.45);
    case CodeTokenClass::keyword:
        return Colour::srgb(0.95, 0.45, 0.62);
    case CodeTokenClass::plain:
        break;
    }
    return Colour::named(NamedColour::primary);
}

std::vector<std::string_view> codeKeywords(std::string_view tag) {
    // The views point at string literals, so the list stays valid after `tag` is gone. Tags are
    // compared exactly and must already be in lower case.
    if (tag == "swift")
        return {"import", "public", "private", "internal", "func",  "var",   "let",   "if",     "else",
                "return", "struct", "class",   "enum",     "actor", "async", "await", "throws", "try",
                "guard",  "switch", "case",    "true",     "false", "nil",   "self",  "static", "override"};
    if (tag == "js" || tag == "javascript" || tag == "ts" || tag == "jsx" || tag == "tsx" ||
        tag == "typescript")
        return {"const",  "let",    "var",  "function", "return", "if",    "else",  "await", "async",
                "import", "export", "from", "class",    "new",    "true",  "false", "null",  "undefined",
                "typeof", "switch", "case", "break",    "for",    "while", "of",    "in"};
    if (tag == "py" || tag == "python")
        return {"def",  "return", "if", "else",  "elif", "import", "from", "class",  "True",  "False",
                "None", "for",    "in", "while", "with", "as",     "try",  "except", "async", "await"};
    // An empty list switches off the keyword pass only; the other five still run on a diff.
    if (tag == "diff")
        return {};
    return {"if", "else", "return", "const", "let", "var", "func", "function", "true", "false"};
}

HighlightedCode highlightCode(std::string_view code, const std::optional<std::string>& language,
                              std::optional<FontSpec> baseFont) {
    HighlightedCode result{std::string(code), {}, baseFont};
    std::string tag = lowercased(language.value_or(""));
    Classes classes(code.size(), CodeTokenClass::plain);
    // Skipping the passes leaves the classes plain, so runsOf returns one run in the plain colour,
    // or none for empty code.
    if (!(tag.empty() || tag == "text" || tag == "plain" || tag == "plaintext")) {
        // The order matters: in s = "a // b" the first pass paints from "//" to the line's end,
        // and the string pass then repaints the whole literal. Numbers and keywords come last and
        // so also show inside strings and comments.
        lineComments(code, classes);
        hashComments(code, classes);
        blockComments(code, classes);
        stringLiterals(code, classes);
        numbers(code, classes);
        keywords(code, codeKeywords(tag), classes);
    }
    result.runs = runsOf(classes);
    return result;
}

} // namespace kestrune

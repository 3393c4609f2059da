#pragma once

#include "RichText/AttributedText.hpp"
#include "RichText/CodeHighlighter.hpp"
#include "RichText/URL.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrune {

// Code and tool output with its bare web and file addresses as link spans. Every other character shows
// as written: no markdown is read, so `__init__.py` and `a*b*c` stay as they are.
AttributedText linkifiedCodeText(std::string_view text);

// The body of a copyable code block: coloured code, or linkified text for plain output.
using CodeBody = std::variant<HighlightedCode, AttributedText>;

namespace TWCopyableCodeBlock {

// The text's hash in decimal, the language (or nothing) and "true" or "false" for linking, joined by
// "-". The streaming-placeholder flag is not part of it. Compared within one run only.
std::string bodyKey(std::string_view text, const std::optional<std::string>& language, bool linkifyURLs);

// The body made in the background for a key.
CodeBody makeBody(std::string_view text, const std::optional<std::string>& language, bool linkifyURLs);

// What the view holds: the body made for `parsedBodyKey`.
struct BodyCache {
    std::optional<std::string> parsedBodyKey;
    std::optional<CodeBody> cachedBody;
};

// The cached body while it was made for this key, else the plain text (never an older text's colours).
CodeBody shownBody(std::string_view text, const std::optional<std::string>& language, bool linkifyURLs,
                   const BodyCache& cache);

// Copying needs text beyond white space and no streaming placeholder.
bool copyEnabled(std::string_view text, bool isStreamingPlaceholder);
std::string copyHelpText(bool enabled);
double copyButtonOpacity(bool enabled);
std::string copyLabel(bool didCopy);

} // namespace TWCopyableCodeBlock

// What a block of plain text (tool output, a diagram's source) is shown as.
struct CodeBlockChoice {
    enum class Kind {
        // The text is one path or address of something previewable: a document card for it.
        documentCard,
        // The text is one path or address of anything else: a card that opens it.
        linkCard,
        // Anything else: a copyable block without a language, addresses linked.
        copyableBlock,
    };

    Kind kind = Kind::copyableBlock;
    // The resolved target of a document card.
    std::optional<URL> url;
    // A document card's title (the last path component), or the link card's text.
    std::string title;

    bool operator==(const CodeBlockChoice&) const = default;
};

CodeBlockChoice codeBlockChoice(std::string_view text);

} // namespace kestrune

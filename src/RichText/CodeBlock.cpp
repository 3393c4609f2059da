/*
 * Builds what a block of code or tool output shows, and decides whether plain text becomes a card
 * instead. The body made by makeBody belongs in a BodyCache beside the key from bodyKey; shownBody
 * returns it only while the key still matches, and plain text otherwise. codeBlockChoice works
 * apart from that cache and consults the disk for file addresses.
 */
#include "RichText/CodeBlock.hpp"

#include "RichText/BareURLs.hpp"
#include "RichText/CharacterClasses.hpp"
#include "RichText/DocumentKinds.hpp"
#include "RichText/LinkTargets.hpp"

#include <filesystem>
#include <functional>

namespace kestrune {

AttributedText linkifiedCodeText(std::string_view text) {
    AttributedText result = AttributedText::plain(std::string(text));
    // Offsets index the unchanged copy of the text, so a span's target is exactly the characters
    // it covers.
    for (const BareURLRange& range : bareURLRanges(text))
        result.spans.push_back(TextSpan{range.begin, range.end, SpanStyle::link,
                                        std::string(text.substr(range.begin, range.end - range.begin))});
    return result;
}

namespace TWCopyableCodeBlock {

std::string bodyKey(std::string_view text, const std::optional<std::string>& language, bool linkifyURLs) {
    // A missing and an empty language give the same key, with two dashes in a row: "<hash>--true".
    return std::to_string(std::hash<std::string_view>{}(text)) + "-" + language.value_or("") + "-" +
           (linkifyURLs ? "true" : "false");
}

CodeBody makeBody(std::string_view text, const std::optional<std::string>& language, bool linkifyURLs) {
    // Linking wins over the language: with both given, the block gets link spans and no colours.
    if (linkifyURLs)
        return linkifiedCodeText(text);
    return highlightCode(text, language);
}

CodeBody shownBody(std::string_view text, const std::optional<std::string>& language, bool linkifyURLs,
                   const BodyCache& cache) {
    // Testing cachedBody first avoids hashing the text while nothing is cached.
    if (cache.cachedBody && cache.parsedBodyKey == bodyKey(text, language, linkifyURLs))
        return *cache.cachedBody;
    return AttributedText::plain(std::string(text));
}

bool copyEnabled(std::string_view text, bool isStreamingPlaceholder) {
    return !isStreamingPlaceholder && !rich::isBlank(text);
}

std::string copyHelpText(bool enabled) {
    return enabled ? "Copy block to clipboard" : "Nothing to copy";
}

double copyButtonOpacity(bool enabled) {
    return enabled ? 1.0 : 0.35;
}

std::string copyLabel(bool didCopy) {
    return didCopy ? "Copied" : "Copy";
}

} // namespace TWCopyableCodeBlock

CodeBlockChoice codeBlockChoice(std::string_view text) {
    auto candidate = linkTargetCandidate(text);
    if (!candidate)
        return {};
    auto url = linkTargetURL(*candidate);
    // Only a web address or a file that is there becomes a card: a line of output that merely starts
    // like a path (a search hit "/src/a.txt:1:text") stays shown as it is.
    std::error_code error;
    // With an error_code, exists() returns false instead of throwing when the path can't be
    // examined, so such text stays a block.
    if (!url || (url->isFileURL() && !std::filesystem::exists(url->path, error)))
        return {};
    if (documentPreviewKind(*url) != DocumentPreviewKind::none)
        return {CodeBlockChoice::Kind::documentCard, url, url->lastPathComponent()};
    return {CodeBlockChoice::Kind::linkCard, std::nullopt, *candidate};
}

} // namespace kestrune

/*
 * Makes the choices a markdown view needs before drawing: which blocks to show, how to identify
 * each one, and whether text or a fence appears as math, a diagram, a picture or code. Everything
 * is computed from the arguments and nothing is remembered between calls. The caller therefore
 * holds the cached parse and says whether the answer is still streaming.
 */
#include "RichText/MarkdownView.hpp"

#include "RichText/BlockParser.hpp"
#include "RichText/CharacterClasses.hpp"
#include "RichText/ImageSources.hpp"
#include "Support/Text.hpp"

namespace kestrune::TWMarkdownText {

namespace {

template <typename... Parts> std::string concatenated(const Parts&... parts) {
    std::string out;
    (out.append(parts), ...);
    return out;
}

// Visitor with one overload per block kind; a kind added to the variant needs one here or
// std::visit will not compile. The leading letters keep different kinds at the same position
// apart, and a level 2 heading "Plan" at position 5 gives "h2:5:Plan".
struct IdentityOf {
    std::string position;

    std::string operator()(const Heading& b) const {
        return concatenated("h", std::to_string(b.level), ":", position, ":", graphemePrefix(b.text, 48));
    }
    std::string operator()(const Paragraph& b) const {
        // The identity follows the text until it passes 48 characters; later growth leaves it
        // unchanged.
        return concatenated("p:", position, ":", graphemePrefix(b.text, 48));
    }
    std::string operator()(const List& b) const {
        return concatenated("l:", position, ":", b.ordered ? "o" : "u");
    }
    // The code itself is left out, so a fence keeps its identity however much it grows.
    std::string operator()(const Code& b) const {
        return concatenated("c:", position, ":", b.language.value_or(""));
    }
    std::string operator()(const Quote& b) const {
        return concatenated("q:", position, ":", graphemePrefix(b.text, 32));
    }
    std::string operator()(const Table&) const { return concatenated("t:", position); }
    std::string operator()(const Math& b) const {
        return concatenated("m:", position, ":", graphemePrefix(b.source, 32));
    }
    std::string operator()(const Image& b) const { return concatenated("i:", position, ":", b.url); }
    std::string operator()(const Document& b) const { return concatenated("d:", position, ":", b.url); }
    std::string operator()(const Divider&) const { return concatenated("hr:", position); }
};

} // namespace

std::vector<MDBlock> resolvedBlocks(std::string_view source, const std::optional<SharedText>& parsedSource,
                                    const std::optional<std::vector<MDBlock>>& cachedBlocks) {
    // The cached blocks count as current only if the text they were parsed from equals the source
    // in full.
    if (parsedSource && cachedBlocks && *parsedSource == source)
        return *cachedBlocks;
    if (graphemeCount(source) <= synchronousParseLimit)
        return parseBlocks(source);
    // For a long text, blocks from an earlier parse are shown in preference to an empty view.
    if (cachedBlocks && !cachedBlocks->empty())
        return *cachedBlocks;
    return {};
}

std::string blockIdentity(const MDBlock& block, std::size_t position) {
    return std::visit(IdentityOf{std::to_string(position)}, block);
}

bool looksLikeDisplayMath(std::string_view text) {
    std::string_view t = rich::trimHorizontal(text);
    if (t.starts_with("$$") || t.starts_with("\\[") || t.starts_with("\\frac"))
        return true;
    // "x = \frac{1}{2}" passes, but a "\frac" inside a sentence with dollar signs does not. The
    // prefixes above are tested first because "$$" would fail this dollar check.
    return t.find("\\frac") != std::string_view::npos && t.find_first_of("`$") == std::string_view::npos &&
           t.find("\\(") == std::string_view::npos;
}

FencePresentation fencePresentation(const std::optional<std::string>& language, std::string_view code,
                                    bool isStreaming) {
    std::string lang = lowercased(language.value_or(""));
    // A streaming mermaid fence always gets the placeholder, even with code present. A finished
    // empty one matches neither case and falls through to plain code.
    if (lang == "mermaid") {
        if (!code.empty() && !isStreaming)
            return {FenceView::diagram, ""};
        if (isStreaming)
            return {FenceView::diagramPlaceholder, "Diagram · streaming…"};
    }
    bool taggedSvg = lang == "svg" || lang == "xml+svg";
    if (taggedSvg || (lang != "mermaid" && startsWithSVGElement(code))) {
        if (!code.empty() && !isStreaming)
            return {FenceView::svg, "SVG"};
        // Only the "svg" tag has a placeholder. While streaming, "xml+svg" and untagged SVG code
        // are shown as plain code.
        if (lang == "svg" && isStreaming)
            return {FenceView::svgPlaceholder, "SVG · streaming…"};
    }
    return {FenceView::plainCode, ""};
}

PlainCodeBlock plainCodeBlock(const std::optional<std::string>& language, std::string_view code,
                              bool isStreaming) {
    // Code that is present wins over the streaming flag, so the placeholder is limited to a fence
    // with no text yet.
    if (!code.empty())
        return {language, std::string(code), false};
    if (isStreaming)
        return {language, " ", true};
    return {language, "", false};
}

} // namespace kestrune::TWMarkdownText

#pragma once

#include "RichText/MarkdownBlock.hpp"
#include "Support/SharedText.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the markdown view decides before it draws.
namespace kestrune::TWMarkdownText {

// Texts up to this many characters are parsed while the view is built.
inline constexpr std::size_t synchronousParseLimit = 8000;

// The blocks to draw now: the background parse's blocks when they were made for this text; else a
// parse on the spot for a short text; else the blocks of an earlier text (or none) until the
// background parse lands.
std::vector<MDBlock> resolvedBlocks(std::string_view source, const std::optional<SharedText>& parsedSource,
                                    const std::optional<std::vector<MDBlock>>& cachedBlocks);

// The identity of a block's view: it stays the same while a growing block keeps its kind, position and
// first characters, so the view keeps its state.
std::string blockIdentity(const MDBlock& block, std::size_t position);

// A list item drawn as display math: it starts with "$$", "\[" or "\frac", or holds "\frac" with no
// backtick, dollar sign or "\(" (inline math or code mixed with prose stays prose).
bool looksLikeDisplayMath(std::string_view text);

enum class FenceView {
    diagram,
    diagramPlaceholder,
    svg,
    svgPlaceholder,
    plainCode,
};

struct FencePresentation {
    FenceView view = FenceView::plainCode;
    // The placeholder's title, or the picture's.
    std::string title;
    bool operator==(const FencePresentation&) const = default;
};

// How a fenced block is shown. A mermaid fence is a diagram once finished; a fence tagged "svg" or
// "xml+svg", or whose code is an SVG document (its first element after any XML prologue is `svg`), is
// a picture once finished.
FencePresentation fencePresentation(const std::optional<std::string>& language, std::string_view code,
                                    bool isStreaming);

// What the plain code block shows for a fence: the language as written, and for an empty fence a
// single space flagged as a streaming placeholder while the answer streams.
struct PlainCodeBlock {
    std::optional<std::string> language;
    std::string text;
    bool isStreamingPlaceholder = false;
    bool operator==(const PlainCodeBlock&) const = default;
};

PlainCodeBlock plainCodeBlock(const std::optional<std::string>& language, std::string_view code,
                              bool isStreaming);

} // namespace kestrune::TWMarkdownText

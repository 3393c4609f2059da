#pragma once

#include "RichText/DerivedContent.hpp"
#include "RichText/MarkdownBlock.hpp"
#include "Support/SharedText.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The markdown view's background parse: one incremental parser on the background executor, its newest
// finished blocks kept on the main thread with the text they were made for. Only the blocks from the
// first changed one on travel back, so a growing answer costs its open block, not its length. The text
// is not copied: the job, the parser and the parsed source share the buffer the caller gave.
class BackgroundBlockParse {
  public:
    // `onChange(firstChanged)` runs on the main executor after the blocks changed from that index on.
    BackgroundBlockParse(Executor& background, Executor& main, std::function<void(std::size_t)> onChange);

    // Main thread.
    void setSource(SharedText source);
    const std::optional<SharedText>& parsedSource() const { return parsedSource_; }
    const std::optional<std::vector<TWMarkdownText::MDBlock>>& cachedBlocks() const { return cachedBlocks_; }

  private:
    struct Update {
        std::size_t firstChanged = 0;
        std::vector<TWMarkdownText::MDBlock> tail;
    };

    void apply(const SharedText& source, Update update);

    std::function<void(std::size_t)> onChange_;
    std::optional<SharedText> parsedSource_;
    std::optional<std::vector<TWMarkdownText::MDBlock>> cachedBlocks_;
    DerivedContent<SharedText, Update> derived_;
};

} // namespace kestrune

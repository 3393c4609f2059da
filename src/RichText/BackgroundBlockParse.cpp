/*
 * Parses markdown on the background executor and patches each result into a block list kept for
 * the main one. A text given to setSource goes through derived_ to a job that runs the parser and
 * copies out the blocks from the first changed index on. The finished update comes back to apply,
 * which splices that tail over the cached list and calls onChange_ if the blocks differ.
 */
#include "RichText/BackgroundBlockParse.hpp"

#include "RichText/IncrementalBlockParser.hpp"

#include <algorithm>
#include <memory>

namespace kestrune {

BackgroundBlockParse::BackgroundBlockParse(Executor& background, Executor& main,
                                           std::function<void(std::size_t)> onChange)
    : onChange_(std::move(onChange)),
      derived_(
          background, main,
          // Jobs run one at a time, so the parser is never used by two threads at once.
          [parser = std::make_shared<IncrementalBlockParser>()](const SharedText& source) {
              // The shared pointer keeps one parser's state across jobs, so each update works from
              // the text before it.
              auto change = parser->update(source);
              const auto& blocks = parser->blocks();
              return Update{
                  change.firstChanged,
                  {blocks.begin() + static_cast<std::ptrdiff_t>(change.firstChanged), blocks.end()}};
          },
          [this](const SharedText& source, Update update) { apply(source, std::move(update)); }) {}

void BackgroundBlockParse::setSource(SharedText source) {
    derived_.update(std::move(source));
}

void BackgroundBlockParse::apply(const SharedText& source, Update update) {
    if (!cachedBlocks_)
        cachedBlocks_.emplace();
    auto& blocks = *cachedBlocks_;
    // With 5 cached blocks, firstChanged 3 and a tail of 2, the sizes agree and blocks 3 and 4 are
    // compared. The size test must come first, as it keeps std::equal inside the cached list.
    bool unchanged = update.firstChanged + update.tail.size() == blocks.size() &&
                     std::equal(update.tail.begin(), update.tail.end(),
                                blocks.begin() + static_cast<std::ptrdiff_t>(update.firstChanged));
    // Set before the early return, so it names the newest parsed text even when that text gave the
    // same blocks.
    parsedSource_ = source;
    if (unchanged)
        return;
    blocks.resize(update.firstChanged);
    blocks.insert(blocks.end(), std::make_move_iterator(update.tail.begin()),
                  std::make_move_iterator(update.tail.end()));
    onChange_(update.firstChanged);
}

} // namespace kestrune

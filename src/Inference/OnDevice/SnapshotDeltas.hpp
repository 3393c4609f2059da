#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Turns the on-device model's cumulative snapshots into the pieces consumers append.
//
// Consumers can only append, so text they already hold can never be taken back. When the model
// rewrites earlier text, nothing is sent for the rewrite; later growth is measured against the
// rewritten snapshot, so consumers receive only text that is new and never a second copy. Pieces are
// always whole UTF-8 sequences: an unfinished sequence at a snapshot's end waits for the next one.
class SnapshotDeltas {
  public:
    // The text to append for this snapshot; empty when there is nothing new.
    std::string offer(std::string_view snapshot);
    // The text to append for a complete answer that takes the place of the streamed one (the
    // fallback or the retry). One that continues what consumers hold sends only its new tail; a
    // different answer is sent whole, set apart from the fragment they hold by a blank line, so it is
    // neither lost nor run into that fragment.
    std::string offerAnswer(std::string_view answer);
    // True once any non-empty snapshot has been seen.
    bool hasText() const { return !last_.empty(); }

  private:
    std::string accept(std::string text);

    std::string shown_;
    std::string last_;
};

} // namespace kestrune

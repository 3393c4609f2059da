/*
 * Decides how the display items catch up with the entries, trying the cheapest way first: nothing,
 * a tail patch, a fold in place, then a fold on the workers. Three pieces of state tie the ways
 * together: the signature tells which entries the items stand for, the generation tells which
 * background fold is the newest, and the applied count tells whether the items moved on while a
 * fold ran. A background result lands on the GUI thread and ends in another refold, which closes
 * any gap left by then.
 */
#include "ScrollbackFolder.hpp"

#include <utility>

namespace kestrune {

ScrollbackFolder::ScrollbackFolder(std::function<Source()> source, std::shared_ptr<Executor> main,
                                   std::shared_ptr<Executor> workers, Listener listener)
    : source_(std::move(source)), main_(std::move(main)), workers_(std::move(workers)),
      listener_(std::move(listener)), self_(std::make_shared<ScrollbackFolder*>(this)) {}

// Results still on their way hold a share of this pointer, so clearing it makes them return
// without touching the folder.
ScrollbackFolder::~ScrollbackFolder() {
    *self_ = nullptr;
}

void ScrollbackFolder::refold(bool force) {
    Source source = source_();
    FoldSignature next = FoldSignature::of(source.sessionId, source.entries);
    // Also stops when the newest requested fold covers the same entries, otherwise each trigger
    // during a long fold would start another one.
    if (next == signature_ || (foldsInFlight_ > 0 && next == requested_)) {
        return;
    }
    if (!force && !source.entries.empty() &&
        canPatchFoldTail(signature_, next, *source.entries.back(), fold_.items)) {
        // The tracked entries stay those folded: the next refold folds the patched items afresh.
        signature_ = std::move(next);
        ++applied_;
        std::vector<std::size_t> rows;
        if (auto tail = patchFoldedTail(fold_.items, source.entries.back())) {
            rows.push_back(*tail);
        }
        // The tail may turn up among the live entries too; comparing with the last row pushed
        // keeps it from being reported twice.
        for (std::size_t row : patchFoldedLiveEntries(fold_.items, source.entries)) {
            if (rows.empty() || rows.back() != row) {
                rows.push_back(row);
            }
        }
        if (!rows.empty() && listener_.patched) {
            listener_.patched(rows);
        }
        return;
    }
    if (source.entries.empty()) {
        applyFold({}, std::move(next), std::move(source.sessionId));
        return;
    }
    if (source.sessionId == foldedForSessionId_ && fold_.refoldChanged(source.entries, changedInPlaceLimit)) {
        signature_ = std::move(next);
        ++applied_;
        if (listener_.folded) {
            listener_.folded(fold_.items);
        }
        return;
    }
    if (force && source.entries.size() <= forcedInPlaceLimit) {
        applyFold(TrackedFold::of(std::move(source.entries)), std::move(next), std::move(source.sessionId));
        return;
    }
    // The stored signature stays that of the items shown until the result lands, so a patch in the
    // meantime is judged against what is on screen.
    refoldAsync();
}

void ScrollbackFolder::refoldAsync(std::function<void()> done) {
    Source source = source_();
    FoldSignature next = FoldSignature::of(source.sessionId, source.entries);
    // Taken even for empty entries, so that an older fold still running cannot bring its items
    // back afterwards.
    const std::uint64_t generation = ++foldGeneration_;
    requested_ = next;
    if (source.entries.empty()) {
        applyFold({}, std::move(next), std::move(source.sessionId));
        if (done) {
            done();
        }
        return;
    }
    ++foldsInFlight_;
    workers_->post([self = self_, main = main_, entries = std::move(source.entries), generation,
                    appliedAtStart = applied_, next = std::move(next),
                    sessionId = std::move(source.sessionId), done = std::move(done)]() mutable {
        auto fold = TrackedFold::of(std::move(entries));
        main->post([self, generation, appliedAtStart, fold = std::move(fold), next = std::move(next),
                    sessionId = std::move(sessionId), done = std::move(done)]() mutable {
            // The folder is looked up only here on the GUI thread, where it is also destroyed, so
            // it cannot go away between the check and its use.
            ScrollbackFolder* folder = *self;
            if (folder == nullptr) {
                return;
            }
            --folder->foldsInFlight_;
            folder->applyBackgroundResult(generation, appliedAtStart, std::move(fold), std::move(next),
                                          std::move(sessionId));
            // Checked again because the listeners called while applying may have destroyed the
            // folder.
            if (done && *self != nullptr) {
                done();
            }
        });
    });
}

void ScrollbackFolder::applyBackgroundResult(std::uint64_t generation, std::uint64_t appliedAtStart,
                                             TrackedFold fold, FoldSignature signature,
                                             std::string sessionId) {
    if (generation != foldGeneration_) {
        return; // a newer background fold or a session switch supplies the items
    }
    // Items changed in place after this fold began are newer than its result: keep them.
    if (applied_ == appliedAtStart) {
        // If the fold began at count 7 and a tail patch made it 8, the result is dropped and the
        // refold below starts from the patched items.
        applyFold(std::move(fold), std::move(signature), std::move(sessionId));
    }
    // No trigger may follow the last change of a turn: what is shown must reach the current entries now.
    refold(false);
}

void ScrollbackFolder::resetAndFold() {
    // Makes results of the previous session's folds stale before anything else happens.
    ++foldGeneration_;
    Source source = source_();
    signature_ = {};
    foldedForSessionId_ = source.sessionId;
    // Listeners see an empty list first, so no row of the old session stays while a larger
    // scrollback is folded on the workers.
    applyFold({}, {}, source.sessionId);
    if (source.entries.empty()) {
        return;
    }
    if (source.entries.size() > resetInPlaceLimit) {
        refoldAsync();
        return;
    }
    FoldSignature next = FoldSignature::of(source.sessionId, source.entries);
    applyFold(TrackedFold::of(std::move(source.entries)), std::move(next), std::move(source.sessionId));
}

void ScrollbackFolder::applyFold(TrackedFold fold, FoldSignature signature, std::string sessionId) {
    fold_ = std::move(fold);
    signature_ = std::move(signature);
    foldedForSessionId_ = std::move(sessionId);
    ++applied_;
    if (listener_.folded) {
        listener_.folded(fold_.items);
    }
}

} // namespace kestrune

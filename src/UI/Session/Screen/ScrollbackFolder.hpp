#pragma once

#include "FoldSignature.hpp"
#include "Support/Executor.hpp"
#include "TrackedFold.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

// Keeps one session's display items current with as little work as it can: nothing when the
// signature is unchanged, a tail patch while the last entry streams, a fold in place of only the
// items a change at the ends reaches, a whole fold in place for small scrollbacks and one on the
// workers for larger ones. Lives on the GUI thread (`main`); only the
// build of a background fold runs on `workers`, over shared copies of the entries.
class ScrollbackFolder {
  public:
    // What the folder folds: read afresh at every step.
    struct Source {
        std::string sessionId;
        std::vector<SharedEntry> entries;
    };
    // Told after the items changed: all of them (a fold), or some rows in place (a patch).
    struct Listener {
        std::function<void(const std::vector<ScrollbackDisplayItem>& items)> folded;
        std::function<void(const std::vector<std::size_t>& rows)> patched;
    };

    // Largest scrollbacks folded on the GUI thread: a forced refold, a session switch.
    static constexpr std::size_t forcedInPlaceLimit = 80;
    static constexpr std::size_t resetInPlaceLimit = 40;
    // Most entries folded afresh in place when a change reaches only some items.
    static constexpr std::size_t changedInPlaceLimit = 40;

    ScrollbackFolder(std::function<Source()> source, std::shared_ptr<Executor> main,
                     std::shared_ptr<Executor> workers, Listener listener);
    ~ScrollbackFolder();
    ScrollbackFolder(const ScrollbackFolder&) = delete;
    ScrollbackFolder& operator=(const ScrollbackFolder&) = delete;

    // Brings the items up to date: a tail patch when it suffices (never when forced), a fold in
    // place of the items a change reaches when they are few, a whole fold in place when forced and
    // small, else a fold on the workers.
    void refold(bool force);
    // A full fold on the workers; `done` runs on the GUI thread once its result is applied or dropped.
    void refoldAsync(std::function<void()> done = {});
    // A new session: drops the items and any fold in flight, then folds (in place when small).
    void resetAndFold();

    const std::vector<ScrollbackDisplayItem>& items() const { return fold_.items; }
    const FoldSignature& signature() const { return signature_; }
    std::uint64_t foldGeneration() const { return foldGeneration_; }
    const std::string& foldedForSessionId() const { return foldedForSessionId_; }
    // Background folds started and not yet back.
    int foldsInFlight() const { return foldsInFlight_; }

  private:
    void applyFold(TrackedFold fold, FoldSignature signature, std::string sessionId);
    void applyBackgroundResult(std::uint64_t generation, std::uint64_t appliedAtStart, TrackedFold fold,
                               FoldSignature signature, std::string sessionId);

    std::function<Source()> source_;
    std::shared_ptr<Executor> main_;
    std::shared_ptr<Executor> workers_;
    Listener listener_;
    TrackedFold fold_;
    FoldSignature signature_;
    // What the newest background fold in flight folds.
    FoldSignature requested_;
    std::uint64_t foldGeneration_ = 0;
    // Counts every change of the items: a background result older than one of them is dropped.
    std::uint64_t applied_ = 0;
    std::string foldedForSessionId_;
    int foldsInFlight_ = 0;
    // Background results check it on the GUI thread: the folder may be gone by then.
    std::shared_ptr<ScrollbackFolder*> self_;
};

} // namespace kestrune

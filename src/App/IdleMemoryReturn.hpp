#pragma once

#include "Support/Executor.hpp"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

class QQuickWindow;

namespace kestrune {

// Gives the memory the allocator holds freed back to the system once a window goes still: opening
// a long session or a long answer frees tens of MB in pieces the allocator keeps between live
// blocks, which would otherwise stay resident for the rest of the run. It looks only after
// `stillDelay` without a frame (never between the frames of a stream or a scroll; a caret's blink
// leaves such gaps), first at the resident size alone, which costs next to nothing, and counts the
// free bytes only once that grew by `worthReturning` since the last look that did; it trims when
// that much lies free. Every look runs on the workers.
class IdleMemoryReturn : public QObject {
    Q_OBJECT

  public:
    static constexpr std::size_t worthReturning = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultStillDelay{250};

    // The process's resident bytes, the bytes the allocator holds free, and the return itself: the
    // process's own unless a test gives others.
    struct Allocator {
        std::function<std::size_t()> residentBytes;
        std::function<std::size_t()> freedBytes;
        std::function<void()> returnFreed;
        static Allocator process();
    };

    IdleMemoryReturn(QQuickWindow& window, std::shared_ptr<Executor> workers,
                     std::chrono::milliseconds stillDelay = defaultStillDelay,
                     Allocator allocator = Allocator::process());

  private:
    // The resident size the last counting look left, or the least seen since: the mark growth is
    // measured from.
    struct Mark {
        std::size_t resident = 0;
    };

    std::shared_ptr<Executor> workers_;
    Allocator allocator_;
    // Shared with looks in flight; only one look runs at a time (`looking_`), so it needs no lock.
    std::shared_ptr<Mark> mark_ = std::make_shared<Mark>();
    std::shared_ptr<std::atomic<bool>> looking_ = std::make_shared<std::atomic<bool>>(false);
    QTimer still_;
};

} // namespace kestrune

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
// blocks, which would otherwise stay resident for the rest of the run. It looks `stillDelay` after
// the last frame (never between the frames of a stream or a scroll; a caret's blink leaves such
// gaps) and again `lateLookFactor` times as long after it, for what items released late and the
// garbage collector let go meanwhile. The first look reads the resident size, which costs next to
// nothing, and counts the free bytes only while that stands `worthReturning` above the size after
// the last return (or the least seen since); the late look, which no blinking caret reaches,
// counts them also when a look counted since the last late one, for what was let go of after it.
// A look returns them when that much lies free, and the first look after `returnAllAtNextLook`
// (and the first of the run) whatever lies free: start-up leaves megabytes free in pieces (the
// window's types loaded, the agent home read) that no later growth would bring to the bound. Every
// look runs on the workers; the first one of a still spell waits for the render thread to let go
// of what it keeps only for reuse.
class IdleMemoryReturn : public QObject {
    Q_OBJECT

  public:
    static constexpr std::size_t worthReturning = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultStillDelay{250};
    static constexpr int lateLookFactor = 8;

    // The process's resident bytes, the bytes the allocator holds free, and the return itself: the
    // process's own unless a test gives others.
    struct Allocator {
        std::function<std::size_t()> residentBytes;
        std::function<std::size_t()> freedBytes;
        std::function<void()> returnFreed;
        static Allocator process();
    };

    // Lets the renderer go of its caches, then runs the function given (the window's own unless a
    // test gives another).
    using RendererRelease = std::function<void(std::function<void()>)>;

    IdleMemoryReturn(QQuickWindow& window, std::shared_ptr<Executor> workers,
                     std::chrono::milliseconds stillDelay = defaultStillDelay,
                     Allocator allocator = Allocator::process(), RendererRelease releaseRenderer = {});

    // The next look returns whatever lies free, however little.
    void returnAllAtNextLook() { mark_->returnAll = true; }

  private:
    void look(bool late);

    // The resident size after the last return, or the least seen since.
    struct Mark {
        std::size_t resident = 0;
        // A look counted since the last late look: the next late look counts too.
        bool lateLookOwed = false;
        // Set on the GUI thread, taken by a look on the workers.
        std::atomic<bool> returnAll = true;
    };

    std::shared_ptr<Executor> workers_;
    Allocator allocator_;
    RendererRelease releaseRenderer_;
    // Shared with looks in flight; only one look runs at a time (`looking_`), so it needs no lock.
    std::shared_ptr<Mark> mark_ = std::make_shared<Mark>();
    std::shared_ptr<std::atomic<bool>> looking_ = std::make_shared<std::atomic<bool>>(false);
    QTimer still_;
    QTimer late_;
};

} // namespace kestrune

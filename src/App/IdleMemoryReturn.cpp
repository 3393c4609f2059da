#include "App/IdleMemoryReturn.hpp"

#include "App/RendererCacheRelease.hpp"
#include "Support/ProcessMemory.hpp"

#include <QQuickWindow>

#include <algorithm>

namespace kestrune {

IdleMemoryReturn::Allocator IdleMemoryReturn::Allocator::process() {
    return {kestrune::residentBytes, allocatorFreeBytes, returnAllocatorFreePages};
}

IdleMemoryReturn::IdleMemoryReturn(QQuickWindow& window, std::shared_ptr<Executor> workers,
                                   std::chrono::milliseconds stillDelay, Allocator allocator,
                                   RendererRelease releaseRenderer)
    : QObject(&window), workers_(std::move(workers)), allocator_(std::move(allocator)),
      releaseRenderer_(std::move(releaseRenderer)) {
    if (!releaseRenderer_) {
        releaseRenderer_ = [&window](std::function<void()> then) {
            releaseRendererCaches(window, std::move(then));
        };
    }
    // A second, later look finds what the garbage collector let go after the window went still.
    for (QTimer* timer : {&still_, &late_}) {
        timer->setSingleShot(true);
        timer->setInterval(timer == &still_ ? stillDelay : stillDelay * lateLookFactor);
        // Every frame starts on the GUI thread with its animations advanced.
        connect(&window, &QQuickWindow::afterAnimating, timer, qOverload<>(&QTimer::start));
        connect(timer, &QTimer::timeout, this, [this, late = timer == &late_] { look(late); });
    }
}

void IdleMemoryReturn::look(bool late) {
    if (looking_->exchange(true)) {
        return;
    }
    auto count = [workers = workers_, allocator = allocator_, mark = mark_, looking = looking_, late] {
        workers->post([allocator, mark, looking, late] {
            const std::size_t resident = allocator.residentBytes();
            if (mark->returnAll.exchange(false)) {
                if (allocator.freedBytes() > 0) {
                    allocator.returnFreed();
                }
                mark->resident = allocator.residentBytes();
                mark->lateLookOwed = !late;
                *looking = false;
                return;
            }
            // Freeing leaves the resident size as it was, so what was let go of after a look counted
            // shows only in the late look's count. The count keeps what a return gave back (its pages
            // stay in the allocator's lists), so the late look counts only once after such a look.
            if (resident >= mark->resident + worthReturning || (late && mark->lateLookOwed)) {
                mark->lateLookOwed = !late;
                // What is not free yet may be by the next look (the garbage collector's work): the
                // mark moves only with a return.
                if (allocator.freedBytes() >= worthReturning) {
                    allocator.returnFreed();
                    mark->resident = allocator.residentBytes();
                }
            } else {
                mark->resident = std::min(mark->resident, resident);
            }
            *looking = false;
        });
    };
    // The late look finds the renderer's caches let go of by the first look of its spell.
    if (late) {
        count();
    } else {
        releaseRenderer_(std::move(count));
    }
}

} // namespace kestrune

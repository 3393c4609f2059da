#pragma once

// Measures how long the GUI thread goes without running its event loop: a timer beats on the GUI
// thread, a thread of its own notes the longest gap between beats, and after `rescueAfter` without a
// beat it runs `rescue` (a test unblocks what the GUI thread waits on, so it fails instead of hanging).
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kestrune::testkit {

class GuiStallWatch {
  public:
    using Clock = std::chrono::steady_clock;

    explicit GuiStallWatch(std::function<void()> rescue = {},
                           std::chrono::milliseconds rescueAfter = std::chrono::seconds(2))
        : last_(now()) {
        beat_.setInterval(2);
        QObject::connect(&beat_, &QTimer::timeout, [this] { last_ = now(); });
        beat_.start();
        watcher_ = std::jthread([this, rescue = std::move(rescue), rescueAfter](std::stop_token stop) {
            bool rescued = false;
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const auto gap = std::chrono::nanoseconds(now() - last_.load());
                if (gap > longest_.load()) {
                    longest_ = gap;
                }
                if (rescue && !rescued && gap > rescueAfter) {
                    rescued = true;
                    rescue();
                }
            }
        });
    }

    // The longest time the GUI thread went without a beat so far.
    std::chrono::milliseconds longest() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest_.load());
    }
    void reset() {
        last_ = now();
        longest_ = std::chrono::nanoseconds(0);
    }

  private:
    static std::int64_t now() { return Clock::now().time_since_epoch().count(); }

    QTimer beat_;
    std::atomic<std::int64_t> last_;
    std::atomic<std::chrono::nanoseconds> longest_{std::chrono::nanoseconds(0)};
    std::jthread watcher_;
};

} // namespace kestrune::testkit

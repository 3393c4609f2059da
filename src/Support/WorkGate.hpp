#pragma once

#include <condition_variable>
#include <mutex>

namespace kestrune {

// Lets work an owner posted elsewhere run only while the owner stands: the work enters before it
// touches the owner and leaves after, and the owner closes the gate on its way out, which waits for the
// work already inside and turns away whatever comes later. Shared with the work (a shared_ptr).
class WorkGate {
  public:
    // False once the gate is closed: the work must not touch the owner.
    bool enter() {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        ++inside_;
        return true;
    }

    void leave() {
        std::lock_guard lock(mutex_);
        if (--inside_ == 0)
            left_.notify_all();
    }

    void close() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        left_.wait(lock, [this] { return inside_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable left_;
    int inside_ = 0;
    bool closed_ = false;
};

} // namespace kestrune

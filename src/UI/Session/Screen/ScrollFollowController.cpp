/*
 * Decides when a list should keep scrolling to its end and when the user has taken over. Geometry
 * and phase reports maintain three flags: near the end, user scrolling, and following. Follow
 * events test them through guardHolds and scroll through a callback, often again in delayed passes
 * while the layout settles. Each scrollNow opens a time window in which phase reports are not
 * taken for the user's. Delayed work is posted to the main executor and dropped once the
 * controller is gone.
 */
#include "ScrollFollowController.hpp"

#include <cmath>

namespace kestrune {

using std::chrono::milliseconds;

// self_ is a shared cell pointing at this object. Queued work holds a copy of the cell and can
// tell whether the controller still exists.
ScrollFollowController::ScrollFollowController(std::shared_ptr<Clock> clock, std::shared_ptr<Executor> main,
                                               Callbacks callbacks)
    : clock_(std::move(clock)), main_(std::move(main)), callbacks_(std::move(callbacks)),
      self_(std::make_shared<ScrollFollowController*>(this)) {}

ScrollFollowController::~ScrollFollowController() {
    *self_ = nullptr;
    // Cancelling does not reach work already posted to the executor; the emptied cell above stops
    // that.
    for (const auto& timer : timers_) {
        timer->cancel();
    }
}

// The field is written before the callback runs, so a listener reads the new value. Several calls
// in a row notify separately, and a listener may see the states in between.
template <class T> void ScrollFollowController::set(T& field, T value) {
    if (field != value) {
        field = value;
        if (callbacks_.changed) {
            callbacks_.changed();
        }
    }
}

void ScrollFollowController::later(milliseconds delay, std::function<void()> work) {
    auto run = [self = self_, work = std::move(work)] {
        if (*self != nullptr) {
            work();
        }
    };
    // Even a zero delay is posted and not called in place, so callers can finish their own state
    // changes first.
    if (delay <= milliseconds::zero()) {
        main_->post(std::move(run));
        return;
    }
    std::erase_if(timers_, [](const auto& timer) { return !timer->isPending(); });
    // The timer only posts; the work itself runs on the main executor wherever the clock fires.
    timers_.push_back(clock_->schedule(
        delay, [main = main_, run = std::move(run)]() mutable { main->post(std::move(run)); }));
}

void ScrollFollowController::geometryChanged(double contentY, double contentHeight, double viewHeight) {
    // Content of 1000 in a view of 400 scrolled to 580 leaves 20 below. Content of 300 at position
    // 0 gives -100, which still counts as near, because the check below skips only scrolled lists.
    const double below = contentHeight - (viewHeight + contentY);
    // A scrolled list standing past the end of its content is one whose estimate of that content
    // lags rows just made (cards come above while it keeps its place): no place the user went, and
    // no size to follow. Its next report, once laid out, is taken.
    if (contentY > 0 && below < -1) {
        return;
    }
    const bool near = !std::isnan(below) && bottomStickiness >= below;
    if (near != isNearBottom_) {
        handleNearness(near);
    }
    // The content or the view changed size under a following list: a scroll made before the rows
    // were laid out can land short, and no later change of the session may come to fix it.
    const bool resized = contentHeight != reportedContentHeight_ || viewHeight != reportedViewHeight_;
    reportedContentHeight_ = contentHeight;
    reportedViewHeight_ = viewHeight;
    if (resized && !near) {
        followInstant();
    }
}

void ScrollFollowController::handleNearness(bool near) {
    set(isNearBottom_, near);
    if (near && !userScrollActive_) {
        set(followBottom_, true);
        return;
    }
    // Being away from the end is not enough to stop following: growing content causes that too.
    // The user must be scrolling, outside the suppression window.
    if (followBottom_ && clock_->now() >= suppressUntil_ && userScrollActive_ && !near) {
        set(followBottom_, false);
    }
}

void ScrollFollowController::phaseChanged(ScrollPhase phase) {
    // Keeps the phase the view reported apart from the ones userNudged feeds into
    // handleScrollPhase.
    reportedPhase_ = phase;
    handleScrollPhase(phase);
}

void ScrollFollowController::handleScrollPhase(ScrollPhase phase) {
    if (clock_->now() < suppressUntil_) {
        set(userScrollActive_, false);
        return;
    }
    if (phase != ScrollPhase::idle) {
        set(userScrollActive_, true);
        return;
    }
    set(userScrollActive_, false);
    // A scroll that ends near the end resumes following; one that ends elsewhere leaves the flag
    // alone.
    if (isNearBottom_) {
        set(followBottom_, true);
    }
}

void ScrollFollowController::userNudged() {
    if (reportedPhase_ != ScrollPhase::idle) {
        return; // a drag or glide already counts
    }
    handleScrollPhase(ScrollPhase::interacting);
    const std::uint64_t nudge = ++nudges_;
    later(nudgeInteraction, [this, nudge] {
        // Only the latest nudge ends the interaction: after nudges 1 and 2, the timer of 1 finds
        // the counter at 2 and does nothing. If a real drag has begun, its own idle report ends
        // it.
        if (nudge == nudges_ && reportedPhase_ == ScrollPhase::idle) {
            handleScrollPhase(ScrollPhase::idle);
        }
    });
}

void ScrollFollowController::userKeyScrolled() {
    if (!isNearBottom_)
        set(followBottom_, false);
}

void ScrollFollowController::reattach() {
    set(followBottom_, true);
    set(isNearBottom_, true);
    set(userScrollActive_, false);
}

void ScrollFollowController::scrollNow() {
    set(suppressUntil_, clock_->now() + scrollSuppression);
    if (callbacks_.scrollToEnd) {
        callbacks_.scrollToEnd();
    }
}

bool ScrollFollowController::guardHolds(Guard guard) const {
    return followBottom_ && (guard == Guard::following || !userScrollActive_);
}

void ScrollFollowController::passAfter(milliseconds delay, Guard guard) {
    later(delay, [this, guard] {
        // Checked when the delay is over, not when it was set, so a user who detaches meanwhile
        // stops the passes left.
        if (guardHolds(guard)) {
            scrollNow();
        }
    });
}

void ScrollFollowController::handle(FollowEvent event) {
    switch (event) {
    case FollowEvent::sessionSwitch:
    case FollowEvent::hydrateDone:
        scrollToBottom();
        break;
    case FollowEvent::followAnimated:
        followIfPinned();
        break;
    case FollowEvent::followInstant:
        followInstant();
        break;
    case FollowEvent::turnSettled:
        settleAfterTurn();
        break;
    case FollowEvent::becameIdle:
        settleWhenIdle();
        break;
    }
}

void ScrollFollowController::scrollToBottom() {
    reattach();
    scrollNow();
    // With the scroll above, up to seven scrolls over one second, each restarting the suppression
    // window.
    for (int delay : {0, 50, 120, 280, 550, 1000}) {
        passAfter(milliseconds(delay), Guard::following);
    }
}

void ScrollFollowController::pinAfterSend() {
    reattach();
    scrollNow();
    for (int delay : {0, 80, 200, 400, 750}) {
        passAfter(milliseconds(delay), Guard::following);
    }
}

void ScrollFollowController::lockToLatest() {
    reattach();
    scrollNow();
    passAfter(milliseconds(150), Guard::following);
}

void ScrollFollowController::followIfPinned() {
    if (guardHolds(Guard::followingAndIdle)) {
        scrollNow();
    }
}

void ScrollFollowController::settleAfterTurn() {
    if (!guardHolds(Guard::followingAndIdle)) {
        return;
    }
    scrollNow();
    passAfter(milliseconds(120), Guard::followingAndIdle);
    passAfter(milliseconds(350), Guard::followingAndIdle);
}

void ScrollFollowController::settleWhenIdle() {
    if (!guardHolds(Guard::followingAndIdle)) {
        return;
    }
    scrollNow();
    passAfter(milliseconds(200), Guard::followingAndIdle);
}

// Growth of the last card: at most one scroll per turn of the event loop, and the detach window
// stays where it was, so a drag during a stream still detaches.
void ScrollFollowController::followInstant() {
    // Further requests fold into the one already posted.
    if (instantPending_ || !guardHolds(Guard::followingAndIdle)) {
        return;
    }
    instantPending_ = true;
    later(milliseconds::zero(), [this] {
        // Cleared before the scroll, so growth reported during the callback can post the next one.
        instantPending_ = false;
        if (guardHolds(Guard::followingAndIdle) && callbacks_.scrollToEnd) {
            callbacks_.scrollToEnd();
        }
    });
}

void ScrollFollowController::armSendPin() {
    reattach();
    set(suppressUntil_, clock_->now() + sendSuppression);
    setSendPinGeneration(sendPinGeneration_ + 1); // wraps
}

// A repeated generation does nothing, so one send pins once. Zero is stored but never pins.
void ScrollFollowController::setSendPinGeneration(std::uint64_t generation) {
    if (generation == sendPinGeneration_) {
        return;
    }
    set(sendPinGeneration_, generation);
    if (generation != 0) {
        pinAfterSend();
    }
}

void ScrollFollowController::settleAfterSwitch() {
    scrollToBottom();
    // The second run attaches again without a guard, whatever happened in between.
    later(switchSettle, [this] { scrollToBottom(); });
}

} // namespace kestrune

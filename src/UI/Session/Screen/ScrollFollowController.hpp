#pragma once

#include "ScrollTriggers.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestrune {

// How the list is being moved, as the view reports it: dragged (or its scroll bar held), gliding
// after a drag, or neither.
enum class ScrollPhase { idle, interacting, decelerating };

// Whether the scrollback follows its newest output, and every scroll that keeps it there. It lives on
// the GUI thread: delayed passes are clock timers that post to `main`, never cancelled, each checking
// its guard when it runs. The list detaches only when the user moves it out of the bottom zone after
// the list's own scrolls have settled; it re-attaches when the user comes back, or on request.
class ScrollFollowController {
  public:
    struct Callbacks {
        // Put the bottom anchor in view now, without animation.
        std::function<void()> scrollToEnd;
        // A field below changed.
        std::function<void()> changed;
    };

    // The list is near the bottom while at most this much content lies below the visible area.
    static constexpr double bottomStickiness = 96;
    static constexpr std::chrono::milliseconds scrollSuppression{900};
    static constexpr std::chrono::milliseconds sendSuppression{1200};
    // A wheel turn, a key or a scroll-bar move counts as the user's hand on the list this long.
    static constexpr std::chrono::milliseconds nudgeInteraction{150};
    static constexpr std::chrono::milliseconds switchSettle{40};

    ScrollFollowController(std::shared_ptr<Clock> clock, std::shared_ptr<Executor> main, Callbacks callbacks);
    ~ScrollFollowController();
    ScrollFollowController(const ScrollFollowController&) = delete;
    ScrollFollowController& operator=(const ScrollFollowController&) = delete;

    bool followBottom() const { return followBottom_; }
    bool isNearBottom() const { return isNearBottom_; }
    bool userScrollActive() const { return userScrollActive_; }
    Date suppressGeometryDetachUntil() const { return suppressUntil_; }
    std::uint64_t sendPinGeneration() const { return sendPinGeneration_; }

    // --- What the view reports
    // `contentY` measured from the top of the content. A change of size that leaves a following
    // list out of the bottom zone scrolls it back, once per turn of the GUI thread.
    void geometryChanged(double contentY, double contentHeight, double viewHeight);
    void phaseChanged(ScrollPhase phase);
    // A wheel, key or scroll-bar move the list did not make itself.
    void userNudged();
    // A key scrolled the list (its geometry already reported): away from the bottom zone following
    // ends at once, even within the window after a scroll of our own, since a key is never ours.
    void userKeyScrolled();

    // --- Scrolls
    // Following on, the user's scrolling over: a new session or a reset fold.
    void reattach();
    void handle(FollowEvent event);
    // Re-attach and scroll, with passes after 0, 50, 120, 280, 550 and 1000 ms.
    void scrollToBottom();
    // The same after a send, with passes after 0, 80, 200, 400 and 750 ms.
    void pinAfterSend();
    // The lock-to-latest control: re-attach and scroll, once more after 150 ms.
    void lockToLatest();
    // One scroll while following and the user is not scrolling.
    void followIfPinned();
    // The end of a turn: a follow now and after 120 and 350 ms.
    void settleAfterTurn();
    // Running stopped: a follow now and after 200 ms.
    void settleWhenIdle();
    // Before a send: re-attach, hold off detaching for 1.2 s and bump `sendPinGeneration`.
    void armSendPin();
    // The change of `sendPinGeneration`: pins after a send unless it wrapped to 0.
    void setSendPinGeneration(std::uint64_t generation);
    // A session shown anew: scroll now and once more 40 ms later.
    void settleAfterSwitch();

  private:
    enum class Guard { following, followingAndIdle };
    void scrollNow();
    void passAfter(std::chrono::milliseconds delay, Guard guard);
    bool guardHolds(Guard guard) const;
    void handleScrollPhase(ScrollPhase phase);
    void handleNearness(bool near);
    void followInstant();
    void later(std::chrono::milliseconds delay, std::function<void()> work);
    template <class T> void set(T& field, T value);

    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Executor> main_;
    Callbacks callbacks_;
    bool followBottom_ = true;
    bool isNearBottom_ = true;
    bool userScrollActive_ = false;
    Date suppressUntil_{};
    std::uint64_t sendPinGeneration_ = 0;
    ScrollPhase reportedPhase_ = ScrollPhase::idle;
    double reportedContentHeight_ = 0;
    double reportedViewHeight_ = 0;
    std::uint64_t nudges_ = 0;
    bool instantPending_ = false;
    std::vector<std::shared_ptr<ClockTimer>> timers_;
    // Posted work checks it on the GUI thread: the controller may be gone by then.
    std::shared_ptr<ScrollFollowController*> self_;
};

} // namespace kestrune

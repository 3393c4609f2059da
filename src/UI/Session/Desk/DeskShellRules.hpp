#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// What the desk watches of the app: the shown snapshot's identity, turn and queue, and the selection.
struct DeskWatch {
    // The snapshot's session; absent without a snapshot.
    std::optional<std::string> sessionId;
    // Absent without a snapshot.
    std::optional<bool> isRunning;
    std::int64_t turnEpoch = 0;
    // The snapshot's runtime state is idle or inactive: an epoch that a stop or a rewind counted.
    bool isIdle = true;
    bool hasQueuedPrompts = false;
    // The preview of the first queued prompt.
    std::optional<std::string> nextQueuedPreview;
    // The selection; empty when none.
    std::string selectedSessionId;
    // A new session is being made and nothing is shown yet.
    bool isAwaitingNewSession = false;

    bool operator==(const DeskWatch&) const = default;
};

// The turn-complete banner as the desk leaves it.
struct TurnCompleteBanner {
    bool shown = false;
    // The turn epoch the banner was last raised for, or recorded on a switch.
    std::int64_t lastTurnEpoch = 0;
    // When raised: the session was already running again or still had queued prompts.
    bool hadQueue = false;
    std::optional<std::string> nextPreview;

    bool operator==(const TurnCompleteBanner&) const = default;
};

// What a step asks of the desk's owner besides the new banner state.
struct DeskEffects {
    // Move the keyboard focus into the composer soon.
    bool focusComposer = false;
    // Hide the banner once its time is up; every raise starts its own timer.
    bool startBannerTimer = false;

    bool operator==(const DeskEffects&) const = default;
};

// The desk's reactions to each new watch, applied in one fixed order: a change of session first
// (banner hidden, the new session's epoch recorded without a banner, composer focused), then the
// turn epoch, the selection and the end of a wait for a new session. The plan panel's part of a
// step follows the same order in `PlanPanelRules::Fold::follow` over the same snapshot.
class DeskShellRules {
  public:
    // The banner stays up this long after each raise.
    static constexpr std::int64_t bannerMilliseconds = 2200;

    // The desk appears over `watch`; later steps compare against it.
    DeskEffects shown(const DeskWatch& watch);
    DeskEffects observe(const DeskWatch& next);
    // One raise's time is up: the banner goes, also one raised again meanwhile.
    void bannerTimerEnded() { banner_.shown = false; }

    const TurnCompleteBanner& banner() const { return banner_; }

  private:
    std::optional<DeskWatch> last_;
    TurnCompleteBanner banner_;
};

} // namespace kestrune

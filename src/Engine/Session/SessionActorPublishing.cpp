/*
 * Publishes the session's state to observers, the dashboard and turn notifications. Streamed text
 * is batched: schedulePublish opens a timed window, flushStreamPatch closes it, and
 * publishStreamPatch sends one changed card, or a full change when it has no card to send.
 * publishFull overrides an open window. In each path the snapshot is stored before its change is
 * sent, under a generation advanced beforehand, so a receiver finds state at least as new as the
 * announcement.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/SessionDashboardNotification.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace kestrune {

namespace {

// Whether a text holds more than white space (what `trimmed` strips), read from its start without
// copying it: an answer may run to tens of megabytes.
bool holdsText(std::string_view utf8) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 codePoint;
        U8_NEXT(data, at, length, codePoint);
        // U8_NEXT moves the index itself and yields a negative value for malformed bytes, which
        // count as text here. The scan stops at the first hit: two spaces and a letter take three
        // rounds.
        if (codePoint < 0 || !u_isUWhiteSpace(codePoint))
            return true;
    }
    return false;
}

} // namespace

Stream<SessionChange> SessionActor::changes() {
    Step step(*this);
    return feed_.subscribe();
}

void SessionActor::setUIObservationEnabled(bool enabled) {
    Step step(*this);
    settleStreamedText(step);
    uiObservationEnabled_ = enabled;
    // The streamed text is already settled, so the stored snapshot holds what the dropped window
    // would have sent. Readers can still fetch it, but no change is announced.
    if (!enabled) {
        publishPending_ = false;
        cancelPublishFlush(step);
        feed_.store(makeSnapshot(step));
        return;
    }
    // Stored under the generation of the change that announces it.
    const std::uint64_t generation = feed_.advance();
    feed_.store(makeSnapshot(step));
    feed_.send(SessionChange::full(generation));
}

void SessionActor::publishFull(Step& step) {
    settleStreamedText(step);
    publishPending_ = false;
    cancelPublishFlush(step);
    // Forgotten because the full snapshot covers that entry; a later flush patches only an entry
    // noted after this point.
    lastStreamedEntryId_.reset();
    const std::uint64_t generation = feed_.advance();
    feed_.store(makeSnapshot(step));
    if (uiObservationEnabled_)
        feed_.send(SessionChange::full(generation));
}

void SessionActor::schedulePublish(Step&) {
    publishPending_ = true;
    // An open window will carry this change too, so ten calls within one window lead to one flush.
    if (publishFlush_)
        return;
    // Numbers the window, so a late callback can be told apart: one from window 4 that runs while
    // window 5 is open returns without publishing.
    const std::uint64_t window = ++flushWindow_;
    publishFlush_ =
        services_.clock()->schedule(uiObservationEnabled_ ? observedPublishDelay : unobservedPublishDelay,
                                    [weak = weak_from_this(), window] {
                                        // The timer must not keep the actor alive; once it is gone
                                        // the callback does nothing.
                                        if (const std::shared_ptr<SessionActor> self = weak.lock())
                                            self->flushStreamPatch(window);
                                    });
}

void SessionActor::cancelPublishFlush(Step&) {
    if (!publishFlush_)
        return;
    publishFlush_->cancel();
    // An empty publishFlush_ makes a callback that still arrives return early, and lets the next
    // schedulePublish open a new window.
    publishFlush_.reset();
}

void SessionActor::flushStreamPatch(std::uint64_t window) {
    Step step(*this);
    // A window closed meanwhile (a full change, publishing turned off) has nothing left to send.
    if (!publishFlush_ || window != flushWindow_)
        return;
    publishStreamPatch(step);
}

void SessionActor::publishStreamPatch(Step& step) {
    // Cleared before the early return, otherwise schedulePublish would believe a window is still
    // open and never start another.
    publishFlush_.reset();
    if (!publishPending_)
        return;
    publishPending_ = false;
    const std::uint64_t generation = feed_.advance();
    settleStreamedText(step);
    // Looked up after settling, so the card includes the text streamed so far.
    const Scrollback::Card entry = lastStreamedEntryId_ ? scrollback_.find(*lastStreamedEntryId_) : nullptr;
    if (!entry) {
        feed_.store(makeSnapshot(step));
        if (uiObservationEnabled_)
            feed_.send(SessionChange::full(generation));
        return;
    }
    // Runs even when nobody observes, so the stored snapshot stays current.
    refreshSnapshot(step, entry);
    if (uiObservationEnabled_)
        feed_.send(SessionChange::streamPatch(generation, entry, shownActivityLine(step)));
}

void SessionActor::refreshSnapshot(Step& step, const Scrollback::Card& entry) {
    const std::shared_ptr<const SessionSnapshot> stored = feed_.stored();
    // Without a stored snapshot, or when the entry is not in it yet, no card can be swapped and
    // the code falls through to a full snapshot.
    for (std::size_t i = 0; stored && i < stored->scrollback.size(); ++i) {
        if (stored->scrollback[i]->id != entry->id)
            continue;
        // The stored value is shared with readers: the patch is a new value with one card swapped.
        auto patched = std::make_shared<SessionSnapshot>(*stored);
        patched->scrollback[i] = entry;
        patched->activityLine = shownActivityLine(step);
        patched->state = shownState(step);
        patched->isRunning = turnTask_ != nullptr;
        patched->stamp = feed_.stamp();
        feed_.store(std::move(patched));
        return;
    }
    feed_.store(makeSnapshot(step));
}

void SessionActor::notifyDashboard() {
    Step step(*this);
    // The sequence number is drawn in the same step as the fields, tying it to the state it
    // describes.
    SessionDashboardNotification payload =
        SessionDashboardNotification::make(dashboardFields(step), services_.dashboardSequence().next());
    step.later([bus = services_.eventBus(), payload = std::move(payload)] {
        bus->post(std::string(SessionDashboardNotification::name), payload);
    });
}

void SessionActor::notifyTurnFinished(TurnNotificationService::Outcome outcome,
                                      const std::optional<std::string>& preview) {
    Step step(*this);
    const std::shared_ptr<TurnNotificationService>& notifier = services_.turnNotifications();
    if (!notifier)
        return;
    // The answer goes to the main thread shared, not copied: the notice reads only its start.
    step.later([executor = services_.mainExecutor(), notifier, id = id_, title = summary_.shortTitle(),
                text = lastAnswerText(step, preview), outcome] {
        executor->post([notifier, id, title, text, outcome] { notifier->post(id, title, text, outcome); });
    });
}

SharedText SessionActor::lastAnswerText(const std::optional<std::string>& preferred) {
    Step step(*this);
    return lastAnswerText(step, preferred);
}

// Falls back in order: the preferred text, the newest assistant message with visible text, the
// newest such assistant card, and last the activity line.
SharedText SessionActor::lastAnswerText(Step& step, const std::optional<std::string>& preferred) {
    if (preferred && !preferred->empty())
        return *preferred;
    const auto message =
        std::find_if(messages_.rbegin(), messages_.rend(), [](const ConversationMessage& message) {
            return message.role == MessageRole::assistant && holdsText(message.content);
        });
    if (message != messages_.rend())
        return message->content;
    // Needed before the cards are searched, as streamed text may not have reached its card yet.
    settleStreamedText(step);
    const std::vector<Scrollback::Card>& cards = scrollback_.cards();
    const auto card = std::find_if(cards.rbegin(), cards.rend(), [](const Scrollback::Card& card) {
        return card->kind == ScrollbackEntryKind::assistant && holdsText(card->body);
    });
    if (card != cards.rend())
        return (*card)->body;
    return activityLine_;
}

} // namespace kestrune

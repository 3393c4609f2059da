/*
 * Moves keyboard focus to the target item through numbered claims, each scheduling several
 * attempts on the clock that are posted to the main executor. The generation counter ties them
 * together: an attempt acts only if its number is still the current one, so a newer claim, a hold
 * or a user's press cancels the queued ones by raising it. Nothing can be claimed until a target
 * and a clock are set.
 */
#include "ComposerFocus.hpp"

#include "App/ViewServices.hpp"

#include <QKeyEvent>
#include <QQuickWindow>

namespace kestrune {

namespace {

// Whether the keyboard is in a popup of the target's window (a sheet, a menu, a dialog): popups live
// in the window's overlay, and what they hold is theirs until they close.
bool keyboardInPopup(const QQuickItem* target) {
    // A target outside any window has no focus item to walk up from, so the answer is false.
    const QQuickWindow* window = target->window();
    for (const QQuickItem* item = window ? window->activeFocusItem() : nullptr; item;
         item = item->parentItem()) {
        // Matched by class name, which needs no private Qt header.
        if (item->inherits("QQuickOverlay")) {
            return true;
        }
    }
    return false;
}

} // namespace

ComposerFocus::ComposerFocus(QObject* parent)
    : QObject(parent), self_(std::make_shared<ComposerFocus*>(this)) {}

ComposerFocus::~ComposerFocus() {
    *self_ = nullptr;
}

void ComposerFocus::configure(AppExecutors executors, std::shared_ptr<Clock> clock) {
    main_ = std::move(executors.main);
    clock_ = std::move(clock);
}

void ComposerFocus::componentComplete() {
    // A clock given earlier through `configure` is kept.
    if (!clock_) {
        if (ViewServices* services = ViewServices::of(this)) {
            configure(services->executors(), services->clock());
        }
    }
    // A host whose token is already set when the field appears gets its forced claim now.
    if (focusToken_ != 0 || wantsFocus_) {
        claim(focusToken_ != 0);
    }
}

void ComposerFocus::setTarget(QQuickItem* item) {
    if (target_ == item) {
        return;
    }
    if (target_) {
        disconnect(target_, nullptr, this, nullptr);
    }
    target_ = item;
    if (target_) {
        connect(target_, &QQuickItem::activeFocusChanged, this, &ComposerFocus::followTargetFocus);
    }
    emit targetChanged();
}

void ComposerFocus::followTargetFocus() {
    if (target_) {
        setWantsFocus(target_->hasActiveFocus());
    }
}

void ComposerFocus::setFocusToken(int token) {
    if (focusToken_ == token) {
        return;
    }
    focusToken_ = token;
    emit focusTokenChanged();
    // Before the clock is set the token is only stored; `componentComplete` then makes the claim.
    if (clock_) {
        claim(true);
    }
}

void ComposerFocus::setWantsFocus(bool value) {
    if (wantsFocus_ == value) {
        return;
    }
    wantsFocus_ = value;
    emit wantsFocusChanged();
}

void ComposerFocus::setHeld(bool value) {
    if (held_ == value) {
        return;
    }
    held_ = value;
    // Raising the generation disarms the queued attempts. Releasing the hold starts no new claim.
    if (held_) {
        ++claimGeneration_;
        claimPending_ = false;
    }
    emit heldChanged();
}

void ComposerFocus::claim(bool force) {
    if (!target_ || !clock_) {
        return;
    }
    // Returns before the generation is raised, so attempts of an earlier claim stay valid.
    if (!force && target_->hasActiveFocus()) {
        setWantsFocus(true);
        return;
    }
    const int generation = ++claimGeneration_;
    claimPending_ = true;
    if (QQuickWindow* window = target_->window()) {
        // Installing the same filter again does not double it, so repeated claims are fine.
        window->installEventFilter(this);
    }
    for (std::chrono::milliseconds delay : attemptDelays) {
        // The closure owns copies of `self_` and `main_`, so it can outlive this object. `*self`
        // is read only in the posted task, after the destructor may have nulled it.
        clock_->schedule(delay, [self = self_, main = main_, generation, force] {
            main->post([self, generation, force] {
                if (ComposerFocus* focus = *self) {
                    focus->attempt(generation, force);
                }
            });
        });
    }
}

bool ComposerFocus::eventFilter(QObject* watched, QEvent* event) {
    // Auto-repeat is left out: a key still held down from before the claim is no new choice.
    const bool userPressed =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin ||
        (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat());
    if (claimPending_ && userPressed) {
        claimPending_ = false;
        ++claimGeneration_;
    }
    return QObject::eventFilter(watched, event);
}

void ComposerFocus::attempt(int generation, bool force) {
    // If claim 3 is followed by a click, the generation becomes 4 and the attempts carrying 3 end
    // here.
    if (generation != claimGeneration_ || held_ || (!force && !wantsFocus_) || !target_ ||
        keyboardInPopup(target_)) {
        return;
    }
    if (!target_->hasActiveFocus()) {
        target_->forceActiveFocus(Qt::OtherFocusReason);
    }
    // Asked again because the request may not take effect, for instance in an inactive window; a
    // later attempt then retries.
    if (target_->hasActiveFocus()) {
        setWantsFocus(true);
    }
}

} // namespace kestrune

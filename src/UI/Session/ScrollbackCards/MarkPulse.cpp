/*
 * Blinks marks in step by sharing one timer per pace across a QML engine. A mark that becomes
 * active registers as a watcher; the first watcher of a pace starts its timer and the last one
 * stops it. Each tick works out the opacity from the current date, and a change is signalled to
 * the marks, which read the shared value back. A mark that is not watching reads as fully opaque.
 */
#include "UI/Session/ScrollbackCards/MarkPulse.hpp"

#include "ScrollbackDisplay/MarkBlink.hpp"
#include "Support/Dates.hpp"

#include <QQmlEngine>

#include <chrono>

namespace kestrune {

namespace {

double rateOf(BlinkTicker::Pace pace) {
    return pace == BlinkTicker::Pace::status ? MarkBlink::statusRate : MarkBlink::thinkingRate;
}

std::chrono::milliseconds intervalOf(BlinkTicker::Pace pace) {
    const double seconds = pace == BlinkTicker::Pace::status ? MarkBlink::statusIntervalSeconds
                                                             : MarkBlink::thinkingIntervalSeconds;
    // The cast drops any fraction of a millisecond: 0.0335 seconds would give 33 ms.
    return std::chrono::milliseconds(static_cast<int>(seconds * 1000));
}

} // namespace

BlinkTicker::BlinkTicker(QObject* parent) : QObject(parent) {
    for (const Pace pace : {Pace::status, Pace::thinking}) {
        Beat& each = beat(pace);
        each.timer.setInterval(intervalOf(pace));
        connect(&each.timer, &QTimer::timeout, this, [this, pace] { tick(pace); });
    }
}

BlinkTicker* BlinkTicker::of(QQmlEngine* engine) {
    // The engine's child list serves as the registry: the ticker made below becomes a direct
    // child, so the next call finds it here.
    if (auto* ticker = engine->findChild<BlinkTicker*>(QString(), Qt::FindDirectChildrenOnly))
        return ticker;
    return new BlinkTicker(engine);
}

double BlinkTicker::opacity(Pace pace) const {
    return beat(pace).opacity;
}

bool BlinkTicker::isRunning(Pace pace) const {
    return beat(pace).timer.isActive();
}

void BlinkTicker::watch(Pace pace) {
    Beat& each = beat(pace);
    if (each.watchers++ == 0) {
        // The stored opacity may date from an earlier run of the timer, so it is brought up to
        // date before the first interval passes.
        tick(pace);
        each.timer.start();
    }
}

void BlinkTicker::unwatch(Pace pace) {
    Beat& each = beat(pace);
    if (--each.watchers == 0)
        each.timer.stop();
}

void BlinkTicker::tick(Pace pace) {
    // Taken from the date rather than from a count of ticks, so the phase does not depend on when
    // the timer was started.
    const double next = MarkBlink::opacity(currentDate(), rateOf(pace));
    if (next != beat(pace).opacity) {
        beat(pace).opacity = next;
        // The signal does not say which pace changed, so watching marks of both paces read their
        // opacity again.
        emit ticked();
    }
}

MarkPulse::MarkPulse(QObject* parent) : QObject(parent) {}

MarkPulse::~MarkPulse() {
    // Gives back this mark's watch, without which the timer would keep running for a mark that is
    // gone.
    follow(false);
}

void MarkPulse::componentComplete() {
    if (QQmlEngine* engine = qmlEngine(this)) {
        ticker_ = BlinkTicker::of(engine);
        connect(ticker_, &BlinkTicker::ticked, this, [this] {
            if (watching_)
                emit opacityChanged();
        });
    }
    // Applies an active flag set before completion, when follow had no ticker and did nothing.
    follow(active_);
}

void MarkPulse::setPace(Pace pace) {
    if (pace == pace_)
        return;
    const bool watching = watching_;
    // The old pace must be unwatched before pace_ changes, because follow picks the counter from
    // pace_; the other order would lower the count of the wrong timer.
    follow(false);
    pace_ = pace;
    follow(watching);
    emit paceChanged();
    emit opacityChanged();
}

void MarkPulse::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    follow(active);
    emit activeChanged();
    emit opacityChanged();
}

double MarkPulse::opacity() const {
    return watching_ && ticker_ ? ticker_->opacity(tickerPace()) : 1.0;
}

BlinkTicker::Pace MarkPulse::tickerPace() const {
    return pace_ == Status ? BlinkTicker::Pace::status : BlinkTicker::Pace::thinking;
}

void MarkPulse::follow(bool watching) {
    // Ignoring a repeated state keeps watch and unwatch strictly paired, which the watcher counts
    // rely on.
    if (!ticker_ || watching == watching_)
        return;
    watching_ = watching;
    if (watching)
        ticker_->watch(tickerPace());
    else
        ticker_->unwatch(tickerPace());
}

} // namespace kestrune

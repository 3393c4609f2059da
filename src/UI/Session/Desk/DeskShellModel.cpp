/*
 * Feeds the shown session and the app's selection to `DeskShellRules` and carries out what the
 * rules answer. Each change is gathered into a `DeskWatch`, the rules step over it, and `apply`
 * turns the result into signals and a banner timer. The surroundings come through the constructor
 * or once through `setApp`, and changes are ignored until `appear` has run.
 */
#include "DeskShellModel.hpp"

#include "App/QtText.hpp"

#include <chrono>

namespace kestrune {

DeskShellModel::DeskShellModel(QObject* parent)
    : QObject(parent), self_(std::make_shared<DeskShellModel*>(this)) {}

DeskShellModel::DeskShellModel(Environment environment, QObject* parent) : DeskShellModel(parent) {
    attach(std::move(environment));
}

// A timer may already have posted its task when it is cancelled here. Such a task holds its own
// share of `self_`, so clearing the pointer inside makes it do nothing.
DeskShellModel::~DeskShellModel() {
    *self_ = nullptr;
    for (const auto& timer : bannerTimers_) {
        timer->cancel();
    }
}

void DeskShellModel::componentComplete() {
    if (environment_.shown != nullptr) {
        appear();
    }
}

void DeskShellModel::setApp(AppModel* app) {
    if (app_ != nullptr || app == nullptr) {
        return; // one app for the desk's life
    }
    app_ = app;
    // The signals connected below report later changes only, so the present ids are read first,
    // straight into the fields, without a step of the rules.
    selectedSessionId_ = app->selectedSessionId();
    sessionDetailLoadingId_ = app->sessionDetailLoadingId();
    connect(app, &AppModel::selectedSessionIdChanged, this,
            [this] { setSelectedSessionId(app_->selectedSessionId()); });
    connect(app, &AppModel::sessionDetailLoadingIdChanged, this,
            [this] { setSessionDetailLoadingId(app_->sessionDetailLoadingId()); });
    attach({app->activeSession(), app->executors().main, app->clock()});
    emit appChanged();
}

void DeskShellModel::attach(Environment environment) {
    environment_ = std::move(environment);
    connect(environment_.shown, &ShownSession::changed, this, &DeskShellModel::observe);
}

QString DeskShellModel::nextPreview() const {
    return qtText(rules_.banner().nextPreview.value_or(""));
}

DeskWatch DeskShellModel::watch() const {
    // Without a snapshot the fields keep their defaults: no session, epoch 0, idle.
    DeskWatch watch;
    const auto& snapshot = environment_.shown->snapshot();
    if (snapshot) {
        watch.sessionId = snapshot->summary.info.id;
        watch.isRunning = snapshot->isRunning;
        watch.turnEpoch = snapshot->turnEpoch;
        watch.isIdle =
            snapshot->state == AgentRuntimeState::idle || snapshot->state == AgentRuntimeState::inactive;
        watch.hasQueuedPrompts = !snapshot->queuedPrompts.empty();
        if (watch.hasQueuedPrompts) {
            watch.nextQueuedPreview = snapshot->queuedPrompts.front().preview;
        }
    }
    watch.selectedSessionId = selectedSessionId_.toStdString();
    // The wait ends as soon as a snapshot is shown, even if the loading id still reads "new".
    watch.isAwaitingNewSession = sessionDetailLoadingId_ == QLatin1String("new") && !snapshot;
    return watch;
}

void DeskShellModel::appear() {
    if (appeared_ || environment_.shown == nullptr) {
        return;
    }
    appeared_ = true;
    // Copied in a statement of its own because the rules change their banner in place during the
    // step, and `apply` needs the state from before it.
    const TurnCompleteBanner before = rules_.banner();
    apply(rules_.shown(watch()), before);
}

void DeskShellModel::observe() {
    if (!appeared_) {
        return;
    }
    const TurnCompleteBanner before = rules_.banner();
    apply(rules_.observe(watch()), before);
}

void DeskShellModel::setSelectedSessionId(const QString& id) {
    selectedSessionId_ = id;
    observe();
}

void DeskShellModel::setSessionDetailLoadingId(const QString& id) {
    sessionDetailLoadingId_ = id;
    observe();
}

void DeskShellModel::apply(DeskEffects effects, const TurnCompleteBanner& before) {
    if (effects.startBannerTimer) {
        // Timers that have run are dropped here, so the list does not grow with every raise.
        std::erase_if(bannerTimers_, [](const auto& timer) { return !timer->isPending(); });
        bannerTimers_.push_back(environment_.clock->schedule(
            std::chrono::milliseconds(DeskShellRules::bannerMilliseconds),
            [main = environment_.main, self = self_] {
                // The hiding runs on the main executor, and the callback captures no `this`, as
                // the desk may be gone by then. With raises at 0 and 1500 ms, the first timer
                // hides the banner at 2200 ms; the second, at 3700 ms, finds it hidden and emits
                // nothing.
                main->post([self] {
                    if (DeskShellModel* desk = *self; desk != nullptr && desk->rules_.banner().shown) {
                        desk->rules_.bannerTimerEnded();
                        emit desk->changed();
                    }
                });
            }));
    }
    // The comparison includes `lastTurnEpoch`, so a second raise with the same preview still
    // counts as a change.
    if (rules_.banner() != before) {
        emit changed();
    }
    if (effects.focusComposer) {
        emit focusComposerRequested();
    }
}

} // namespace kestrune

/*
 * Joins the shown session, the folded items, the follow controller and the composer into the state
 * of one screen. A change of the session, its cards or the selection comes to evaluate(), which
 * compares a fresh reading with the last one and runs the fold events, then the follow events. New
 * items come back through itemsChanged(), which updates the prompt tracker and may scroll. Most
 * paths end in notify(), which emits only when a value the view reads differs from the last time.
 * attach() has to run before any of this works, and delayed work goes through later(), which drops
 * it once the screen is gone.
 */
#include "SessionScreenModel.hpp"

#include "App/AppModel.hpp"
#include "App/QtText.hpp"
#include "Support/ProcessMemory.hpp"
#include "Support/Text.hpp"
#include "UI/Session/ScrollbackCards/CardDocuments.hpp"
#include "UI/Session/Voice/AppVoiceCapture.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"

#include <QQmlEngine>

#include <algorithm>
#include <set>

namespace kestrune {

using std::chrono::milliseconds;

namespace {

// How long the shown session stays put before what the sessions left let go is collected.
constexpr milliseconds leftSessionsCollectDelay{1000};

// The static empty vector lets callers hold a reference even without a snapshot. Otherwise the
// reference leads into the snapshot, so it should not be kept across a change of the session.
const std::vector<SharedEntry>& entriesOf(const ShownSession* shown) {
    static const std::vector<SharedEntry> none;
    return shown != nullptr && shown->snapshot() ? shown->snapshot()->scrollback : none;
}

// The screens the app's views made, newest last; only one shows at a time.
std::vector<SessionScreenModel*>& appScreens() {
    static std::vector<SessionScreenModel*> screens;
    return screens;
}

// An empty selection becomes none, because the follow events test whether an id is present, not
// whether its text is empty.
std::optional<std::string> nonEmptyText(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
}

} // namespace

SessionScreenModel::SessionScreenModel(QObject* parent)
    : QObject(parent), self_(std::make_shared<SessionScreenModel*>(this)) {
    leftSessionsCollect_.setSingleShot(true);
    leftSessionsCollect_.setInterval(leftSessionsCollectDelay);
    connect(&leftSessionsCollect_, &QTimer::timeout, this, &SessionScreenModel::collectLeftSessions);
}

SessionScreenModel::SessionScreenModel(Environment environment, QObject* parent)
    : SessionScreenModel(parent) {
    attach(std::move(environment));
}

SessionScreenModel::~SessionScreenModel() {
    // Leaves the list first, so shownOn() cannot find a dying screen. Clearing the shared pointer
    // stops work that was already posted, which cancelling the timers would not reach.
    std::erase(appScreens(), this);
    *self_ = nullptr;
    for (const auto& timer : timers_) {
        timer->cancel();
    }
}

void SessionScreenModel::classBegin() {
    // Until componentComplete() a rewind text that arrives is only stored and does not replace the
    // draft.
    complete_ = false;
}

void SessionScreenModel::componentComplete() {
    complete_ = true;
}

void SessionScreenModel::setApp(AppModel* app) {
    if (app_ != nullptr || app == nullptr) {
        return; // one app for the screen's life
    }
    app_ = app;
    // The app's values are copied before attach(), since the first reading taken there already
    // depends on the selected and the loading id.
    selectedSessionId_ = app->selectedSessionId();
    sessionDetailLoadingId_ = app->sessionDetailLoadingId();
    rewindComposerRestore_ = app->rewindComposerRestore();
    btwQuestion_ = app->btwQuestion();
    connect(app, &AppModel::selectedSessionIdChanged, this,
            [this] { setSelectedSessionId(app_->selectedSessionId()); });
    connect(app, &AppModel::sessionDetailLoadingIdChanged, this,
            [this] { setSessionDetailLoadingId(app_->sessionDetailLoadingId()); });
    connect(app, &AppModel::rewindComposerRestoreChanged, this,
            [this] { setRewindComposerRestore(app_->rewindComposerRestore()); });
    connect(app, &AppModel::btwQuestionChanged, this, [this] { setBtwQuestion(app_->btwQuestion()); });
    appScreens().push_back(this);
    // Owned by the screen and made before attach(), because the environment carries only a bare
    // pointer to it.
    appComposerOps_ = std::make_unique<AppComposerOps>(app);
    attach({app, app->activeSession(), app->rows(), app->executors(), app->clock(), appComposerOps_.get()});
    composer_->setVoiceCapture(
        makeAppVoiceCapture(app->executors().main, app->executors().workers, app->clock()));
    emit appChanged();
}

SessionScreenModel* SessionScreenModel::shownOn(const AppModel* app) {
    const auto& screens = appScreens();
    // Searches from the back, so of several screens on one app the newest is found; null when
    // there is none.
    auto found =
        std::find_if(screens.rbegin(), screens.rend(), [app](auto* screen) { return screen->app_ == app; });
    return found == screens.rend() ? nullptr : *found;
}

void SessionScreenModel::attach(Environment environment) {
    // Stored first: the folder's source and the objects made below read the environment.
    environment_ = std::move(environment);
    folded_ = std::make_unique<FoldedScrollbackModel>(
        [this] { return foldSource(); }, environment_.executors.main, environment_.executors.workers);
    connect(folded_.get(), &FoldedScrollbackModel::itemsChanged, this, &SessionScreenModel::itemsChanged);
    ScrollFollowController::Callbacks callbacks;
    // The list lays out its rows as it scrolls: rows it still took as hidden would be laid out
    // unmeasured, as nearly empty, and it would make a card for every row of the session at once.
    callbacks.scrollToEnd = [this] {
        updatePinnedPrompt();
        notify();
        emit scrollToEndRequested();
    };
    callbacks.changed = [this] { notify(); };
    follow_ = std::make_unique<ScrollFollowController>(environment_.clock, environment_.executors.main,
                                                       std::move(callbacks));
    ShownSession* shown = environment_.shown;
    composer_ = std::make_unique<ComposerBarModel>(
        *this, ComposerBarModel::Environment{environment_.composerOps, shown, environment_.executors,
                                             environment_.clock});
    ScrollbackModel* cards = shown->scrollback();
    // One change of the session may raise several of these signals. The extra calls cost little:
    // an equal reading skips the events and goes straight to notify().
    connect(shown, &ShownSession::changed, this, &SessionScreenModel::evaluate);
    connect(cards, &QAbstractItemModel::dataChanged, this, &SessionScreenModel::evaluate);
    connect(cards, &QAbstractItemModel::rowsInserted, this, &SessionScreenModel::evaluate);
    connect(cards, &QAbstractItemModel::rowsRemoved, this, &SessionScreenModel::evaluate);
    connect(cards, &QAbstractItemModel::rowsMoved, this, &SessionScreenModel::evaluate);
    connect(cards, &QAbstractItemModel::modelReset, this, &SessionScreenModel::evaluate);
    // The dashboard rows only supply the loading title, so their changes need no new reading of
    // the session.
    if (environment_.rows != nullptr) {
        connect(environment_.rows, &QAbstractItemModel::dataChanged, this, &SessionScreenModel::notify);
        connect(environment_.rows, &QAbstractItemModel::rowsInserted, this, &SessionScreenModel::notify);
        connect(environment_.rows, &QAbstractItemModel::rowsRemoved, this, &SessionScreenModel::notify);
    }
    // The state at this point is the baseline: evaluate() raises events only for what changes from
    // here on, and appeared() covers what was already there.
    watched_ = watch();
    anchorSessionId_ = foldSessionId();
    updatePinnedPrompt();
}

// --- What the screen watches

std::string SessionScreenModel::foldSessionId() const {
    // The snapshot's own id wins over the selection. While B is selected but A's snapshot is still
    // shown, the entries are A's and must be folded under A's id.
    const ShownSession* shown = environment_.shown;
    if (shown != nullptr && shown->snapshot()) {
        return shown->snapshot()->summary.info.id;
    }
    return selectedSessionId_.toStdString();
}

ScrollbackFolder::Source SessionScreenModel::foldSource() const {
    return {foldSessionId(), entriesOf(environment_.shown)};
}

ScrollbackWatch SessionScreenModel::watch() const {
    ScrollbackWatch watch;
    const auto& snapshot = environment_.shown->snapshot();
    const auto& entries = entriesOf(environment_.shown);
    if (snapshot) {
        watch.sessionId = snapshot->summary.info.id;
        watch.turnEpoch = snapshot->turnEpoch;
        watch.isRunning = snapshot->isRunning;
    }
    watch.selectedSessionId = nonEmptyText(selectedSessionId_);
    // This is the placeholder of a new session, not loading in general, so hydrateDone follows
    // when that placeholder goes away.
    watch.isDetailLoading = showsNewSessionPlaceholder();
    watch.entryCount = entries.size();
    if (!entries.empty()) {
        const ScrollbackEntry& last = *entries.back();
        watch.lastEntryId = last.id;
        watch.lastBodyBytes = last.body.size();
        watch.lastStatus = last.status;
        watch.lastStreaming = last.isStreaming;
        watch.lastTitle = last.title;
    }
    watch.foldKey = FoldSignature::of(foldSessionId(), entries);
    return watch;
}

void SessionScreenModel::evaluate() {
    if (!folded_) {
        return;
    }
    ScrollbackWatch next = watch();
    const ScrollbackWatch before = watched_.value_or(next);
    // Stored before the events run, so a nested call caused by one of them compares with this
    // reading and does not raise the same events again.
    watched_ = next;
    if (next == before) {
        notify();
        return;
    }
    // Folds come before follows, so that a scroll aims at the end of the new items. They also run
    // before the screen has appeared, while follows wait for it.
    for (FoldEvent event : foldEvents(before, next)) {
        runFoldEvent(event);
    }
    if (next.sessionId != before.sessionId && isRenamingTitle_) {
        cancelRename(); // a rename belongs to the session it began on
    }
    if (appeared_) {
        // Selecting B while A's snapshot is shown leaves the anchor at A and raises only a follow
        // event. The settling starts once B's snapshot arrives and the id really changes.
        if (const std::string anchor = foldSessionId(); anchor != anchorSessionId_) {
            anchorSessionId_ = anchor;
            switchSettle();
        }
        for (FollowEvent event : followEvents(before, next)) {
            follow_->handle(event);
        }
    }
    updatePinnedPrompt();
    notify();
}

void SessionScreenModel::runFoldEvent(FoldEvent event) {
    ScrollbackFolder& folder = folded_->folder();
    switch (event) {
    case FoldEvent::resetAndFold:
        // The old session's prompt positions and a detached list must not carry over, so both are
        // reset before the new items are folded.
        sticky_.reset();
        follow_->reattach();
        folder.resetAndFold();
        break;
    case FoldEvent::forcedFold:
        folder.refold(true);
        break;
    case FoldEvent::fold:
        folder.refold(false);
        break;
    }
}

void SessionScreenModel::itemsChanged() {
    const auto& items = folded_->items();
    std::vector<StickyPromptTracker::Row> rows;
    rows.reserve(items.size());
    for (const ScrollbackDisplayItem& item : items) {
        const ScrollbackEntry* entry = item.entry();
        // Only user entries carry a prompt id. Other rows still go to the tracker, since any row
        // can be the one at the top.
        const bool prompt = entry != nullptr && entry->kind == ScrollbackEntryKind::user;
        rows.push_back({item.identity(), prompt ? std::optional(entry->id) : std::nullopt});
    }
    sticky_.setRows(rows);
    const int count = static_cast<int>(items.size());
    // From 30 to 31 items of the same session the list follows only if it is pinned. From 0 to 31,
    // or when the items belong to another session, it goes to the bottom and following is turned
    // on again. Fewer items cause no scroll.
    const int before = std::exchange(foldedCount_, count);
    const std::string& foldedFor = folded_->folder().foldedForSessionId();
    const bool newOwner = foldedFor != foldedForSessionId_;
    foldedForSessionId_ = foldedFor;
    if (appeared_) {
        if ((before == 0 && count > 0) || (newOwner && !foldedFor.empty())) {
            follow_->scrollToBottom();
        } else if (count > before) {
            follow_->followIfPinned();
        }
    }
    updatePinnedPrompt();
    notify();
}

// The session task of a newly shown session: a full fold, then scrolls now and 40 ms later.
void SessionScreenModel::switchSettle() {
    beginSettling();
    sticky_.reset();
    // The callback checks the shared pointer because the fold may end after the screen is gone.
    // With no entries it runs at once, within this call.
    folded_->folder().refoldAsync([self = self_] {
        if (*self != nullptr) {
            (*self)->follow_->settleAfterSwitch();
        }
    });
}

void SessionScreenModel::appeared() {
    if (!folded_ || appeared_) {
        return;
    }
    appeared_ = true;
    beginSettling();
    // Up to 80 entries can be folded right here, so rows are there for the first scroll. A larger
    // scrollback goes to the workers, and the fold that switchSettle() starts then supersedes that
    // one.
    folded_->folder().refold(true);
    follow_->scrollToBottom();
    switchSettle();
    for (FollowEvent event : followEventsOnAppear(*watched_)) {
        follow_->handle(event);
    }
    notify();
}

// --- Derived values

bool SessionScreenModel::showsNewSessionPlaceholder() const {
    const bool noItems = !folded_ || folded_->items().empty();
    const bool noSnapshot = environment_.shown == nullptr || !environment_.shown->present();
    // The placeholder ends as soon as either an item or a snapshot exists, even if the app still
    // reports a new session as loading.
    return noItems && sessionDetailLoadingId_ == QLatin1String("new") && noSnapshot;
}

QString SessionScreenModel::loadingTitle() const {
    if (environment_.rows != nullptr && !selectedSessionId_.isEmpty()) {
        const std::string selected = selectedSessionId_.toStdString();
        for (const DashboardRow& row : environment_.rows->rows()) {
            if (row.id == selected) {
                return qtText(row.title);
            }
        }
    }
    return QStringLiteral("Session");
}

bool SessionScreenModel::showsRows() const {
    if (!folded_ || folded_->items().empty()) {
        return false;
    }
    const std::string& foldedFor = folded_->folder().foldedForSessionId();
    const std::string shownFor = foldSessionId();
    // Rows folded for A are hidden once B is shown, until B's fold lands. An empty id on either
    // side counts as a match, so rows are not hidden for want of an id.
    return foldedFor.empty() || shownFor.empty() || foldedFor == shownFor;
}

bool SessionScreenModel::showsLoadingConversation() const {
    if (environment_.shown == nullptr) {
        return false;
    }
    // The entries are there but not folded yet. With a shown session exactly one state holds:
    // rows, this one, loading history or the empty state. A change to one condition has to keep
    // the others in step.
    return !showsRows() && !entriesOf(environment_.shown).empty();
}

bool SessionScreenModel::showsLoadingHistory() const {
    // The app marks the selected session as loading while nothing of it has been read.
    return environment_.shown != nullptr && !selectedSessionId_.isEmpty() &&
           sessionDetailLoadingId_ == selectedSessionId_ && !showsRows() &&
           entriesOf(environment_.shown).empty();
}

bool SessionScreenModel::showsEmptyState() const {
    if (environment_.shown == nullptr) {
        return false;
    }
    return !showsRows() && entriesOf(environment_.shown).empty() && !showsLoadingHistory();
}

QString SessionScreenModel::bottomAnchorId() const {
    return qtText(SessionScreenRules::bottomAnchorId(foldSessionId()));
}

QString SessionScreenModel::pinnedPromptText() const {
    return pinned_ ? qtText(pinned_->text) : QString();
}

QDateTime SessionScreenModel::pinnedPromptDate() const {
    return pinned_ ? QDateTime::fromMSecsSinceEpoch(pinned_->date.time_since_epoch().count(), Qt::UTC)
                   : QDateTime();
}

QString SessionScreenModel::scrolledPastPromptId() const {
    return qtText(sticky_.scrolledPast().value_or(""));
}

QString SessionScreenModel::lockToLatestLabel() const {
    const bool running = environment_.shown != nullptr && environment_.shown->isRunning();
    return running ? QStringLiteral("Lock to live") : QStringLiteral("Jump to latest");
}

bool SessionScreenModel::showsQueueStrip() const {
    const ShownSession* shown = environment_.shown;
    return shown != nullptr && shown->snapshot() && !shown->snapshot()->queuedPrompts.empty();
}

void SessionScreenModel::updatePinnedPrompt() {
    // Depends on both the entries and the prompt scrolled past, so it has to run after either
    // changes and before notify(), which compares the result.
    pinned_ = SessionScreenRules::pinnedPrompt(entriesOf(environment_.shown), sticky_.scrolledPast());
}

SessionScreenModel::Shown SessionScreenModel::shown() const {
    if (!folded_) {
        return {};
    }
    // The values are matched by position, so their order must stay that of the struct. A value
    // left out of it can change without the view being told through notify().
    return {showsNewSessionPlaceholder(),
            loadingTitle(),
            showsLoadingConversation(),
            showsLoadingHistory(),
            showsRows(),
            settling_,
            bottomAnchorId(),
            pinned_,
            sticky_.scrolledPast(),
            follow_->followBottom(),
            lockToLatestLabel(),
            showsQueueStrip(),
            earlierLabel(),
            laterLabel()};
}

void SessionScreenModel::notify() {
    Shown now = shown();
    // The early return also ends loops in which the view answers a change with a report that
    // alters nothing.
    if (lastShown_ == now) {
        return;
    }
    lastShown_ = std::move(now);
    emit changed();
}

// --- The app's state

void SessionScreenModel::setSelectedSessionId(const QString& id) {
    if (id != selectedSessionId_ && composer_) {
        composer_->stopVoice(); // another session's screen: the dictation ends without its text
    }
    // The first selection after an empty one leaves no session behind, so there is nothing to let
    // go.
    if (id != selectedSessionId_ && !selectedSessionId_.isEmpty()) {
        if (const auto documents = CardDocuments::of(this))
            documents->leaveSession();
        // Starting a running timer restarts it: three switches within a second lead to one
        // collection, a second after the last.
        leftSessionsCollect_.start();
    }
    selectedSessionId_ = id;
    evaluate();
}

void SessionScreenModel::collectLeftSessions() {
    // The collection runs here on the GUI thread. The allocator's pages are handed back afterwards
    // on a worker, when what was collected is already free.
    if (QQmlEngine* engine = qmlEngine(this))
        engine->collectGarbage();
    if (app_)
        app_->executors().workers->post(returnAllocatorFreePages);
}

void SessionScreenModel::setSessionDetailLoadingId(const QString& id) {
    sessionDetailLoadingId_ = id;
    evaluate();
}

void SessionScreenModel::setBtwQuestion(const QString& question) {
    btwQuestion_ = question;
    // The question is not among the compared values, so the last state is forgotten to make
    // notify() emit.
    lastShown_.reset();
    notify();
}

void SessionScreenModel::setRewindComposerRestore(const QString& text) {
    const bool changed = text != rewindComposerRestore_;
    // Stored before restoring, because the restore asks for the app's text to be cleared. That
    // comes back here as an empty text, which is stored and goes no further.
    rewindComposerRestore_ = text;
    if (changed && complete_ && !text.isEmpty()) {
        restoreRewoundPrompt(text);
    }
}

void SessionScreenModel::restoreRewoundPrompt(const QString& text) {
    setDraft(text);
    if (environment_.ops != nullptr) {
        environment_.ops->clearRewindComposerRestore();
    }
    focusComposerSoon();
}

// --- What the view reports

void SessionScreenModel::geometryChanged(double contentY, double contentHeight, double viewHeight) {
    const std::array<double, 3> geometry{contentY, contentHeight, viewHeight};
    // Only a real move counts. frameDrawn() compares this revision to learn whether the list stood
    // still, and a repeated report of the same geometry must not delay it.
    if (geometry != reportedGeometry_) {
        reportedGeometry_ = geometry;
        ++geometryRevision_;
    }
    if (follow_) {
        follow_->geometryChanged(contentY, contentHeight, viewHeight);
    }
}

void SessionScreenModel::beginSettling() {
    settling_ = true;
    // The new generation makes the checks of an earlier settling return without effect, so a quick
    // second switch gets its full time.
    endSettlingAfter(++settleGeneration_, milliseconds::zero());
}

// The bound is for rows that keep moving once they are there. While they are still read or parsed
// (seconds for a long answer on a busy machine) it waits on, up to `longestRead`: rows shown then
// would be filled in, and moved, a moment later.
void SessionScreenModel::endSettlingAfter(std::uint64_t generation, milliseconds waited) {
    // The sum carried along includes the wait that has just ended, so the third check sees three
    // times `longestSettle`. Each check either ends the settling or starts one more wait.
    later(longestSettle, [this, generation, waited = waited + longestSettle] {
        if (generation != settleGeneration_ || !settling_) {
            return;
        }
        if (rowsStillRead() && waited < longestRead) {
            endSettlingAfter(generation, waited);
            return;
        }
        settling_ = false;
        notify();
    });
}

bool SessionScreenModel::rowsStillRead() const {
    return showsLoadingHistory() || showsLoadingConversation() || MarkdownDocument::anyAwaitingRows();
}

bool SessionScreenModel::rowsStillComing() const {
    const bool following = follow_ && follow_->followBottom();
    // A following list away from the bottom still has a scroll to come. Once the user has detached
    // it, its position is theirs and holds nothing up.
    return rowsStillRead() || (following && !follow_->isNearBottom());
}

// Settled once a frame has drawn the rows with nothing of them still to come, and nothing moved the
// list after that frame: its scrolls after a frame come first.
void SessionScreenModel::frameDrawn() {
    if (!settling_ || rowsStillComing()) {
        return;
    }
    later(milliseconds::zero(), [this, revision = geometryRevision_, generation = settleGeneration_] {
        // Everything is checked again, as rows may have begun loading or a new settling may have
        // started since the frame. If a check fails, a later frame tries again, and the bound in
        // endSettlingAfter() still applies.
        if (settling_ && generation == settleGeneration_ && revision == geometryRevision_ &&
            !rowsStillComing()) {
            settling_ = false;
            notify();
        }
    });
}

void SessionScreenModel::phaseChanged(int phase) {
    if (follow_) {
        // The view sends 1 for a drag and 2 for the glide after it; any other number is taken as
        // idle.
        follow_->phaseChanged(phase == 1   ? ScrollPhase::interacting
                              : phase == 2 ? ScrollPhase::decelerating
                                           : ScrollPhase::idle);
    }
}

void SessionScreenModel::userNudged() {
    if (follow_) {
        follow_->userNudged();
    }
}

void SessionScreenModel::userKeyScrolled() {
    if (follow_) {
        follow_->userKeyScrolled();
    }
}

void SessionScreenModel::reportTopRow(const QString& itemId, double cardTop) {
    if (sticky_.setTopRow(itemId.toStdString(), cardTop)) {
        updatePinnedPrompt();
        notify();
    }
}

void SessionScreenModel::reportBottomChromeHeight(const QString& part, double height) {
    // The parts are compared, not added: heights of 48 and 120 give 120, and a change from 48 to
    // 60 then alters nothing. Parts are not removed, so one that disappears has to report 0.
    bottomChromeParts_[part] = height;
    double tallest = 0;
    for (const auto& [name, reported] : bottomChromeParts_) {
        tallest = std::max(tallest, reported);
    }
    if (tallest == bottomChromeHeight_) {
        return;
    }
    bottomChromeHeight_ = tallest;
    if (environment_.ops != nullptr) {
        environment_.ops->setSessionBottomChromeHeight(tallest);
    }
    // Emitted directly, as the height is not among the values notify() compares.
    emit changed();
}

// --- What the user does

void SessionScreenModel::lockToLatest() {
    // The newest cards are asked for even while following, since the list can stand at the end of
    // its window with later cards beyond it. The scroll is needed only when detached.
    showNewestCards();
    if (follow_ && !follow_->followBottom()) {
        follow_->lockToLatest();
    }
}

namespace {

// The result points into the current snapshot, so use it at once; it is null without a snapshot.
const SessionSnapshot::Beyond* beyond(const ShownSession* shown, bool earlier) {
    if (shown == nullptr || !shown->snapshot())
        return nullptr;
    return earlier ? &shown->snapshot()->earlier : &shown->snapshot()->later;
}

} // namespace

QString SessionScreenModel::earlierLabel() const {
    const SessionSnapshot::Beyond* cards = beyond(environment_.shown, true);
    return cards ? qtText(SessionScreenRules::beyondLabel(*cards, true)) : QString();
}

QString SessionScreenModel::laterLabel() const {
    const SessionSnapshot::Beyond* cards = beyond(environment_.shown, false);
    return cards ? qtText(SessionScreenRules::beyondLabel(*cards, false)) : QString();
}

void SessionScreenModel::reachedTop() {
    askBeyond(true);
}

void SessionScreenModel::reachedBottom() {
    askBeyond(false);
}

void SessionScreenModel::askBeyond(bool earlier) {
    const SessionSnapshot::Beyond* cards = beyond(environment_.shown, earlier);
    if (environment_.ops == nullptr || !cards || cards->cards == 0)
        return;
    // Until the rows of the cards last shown are folded the list lacks them and still stands at the
    // end they come beyond: it would ask again at every publish meanwhile, each asking moving the
    // window further.
    if (folded_->folder().foldsInFlight() > 0)
        return;
    // Each direction remembers its last request. With 40 cards beyond, a second report of the same
    // edge is ignored until the cards beyond or the snapshot's generation differ. It is stored
    // before the call, so a nested report finds it.
    std::optional<AskedBeyond>& asked = earlier ? askedEarlier_ : askedLater_;
    const AskedBeyond asking{*cards, environment_.shown->snapshot()->stamp.generation};
    if (asked == asking)
        return;
    asked = asking;
    environment_.ops->showCards(earlier ? SessionOps::CardsWanted::earlier : SessionOps::CardsWanted::later);
}

void SessionScreenModel::showEarlierCards() {
    // An explicit wish may repeat a request that was already made, so the remembered one is
    // dropped. A fold in flight still holds it back.
    askedEarlier_.reset();
    reachedTop();
}

void SessionScreenModel::showFirstCards() {
    // A jump to the first cards does not depend on where the list stands, so neither the
    // remembered request nor a fold in flight blocks it.
    const SessionSnapshot::Beyond* cards = beyond(environment_.shown, true);
    if (environment_.ops != nullptr && cards && cards->cards > 0)
        environment_.ops->showCards(SessionOps::CardsWanted::first);
}

void SessionScreenModel::showNewestCards() {
    const SessionSnapshot::Beyond* cards = beyond(environment_.shown, false);
    if (environment_.ops != nullptr && cards && cards->cards > 0)
        environment_.ops->showCards(SessionOps::CardsWanted::newest);
}

void SessionScreenModel::armSendPin() {
    // Detaching is held off before the signal goes out, so layout changes that the send brings
    // cannot detach the list.
    if (follow_) {
        follow_->armSendPin();
    }
    emit promptSending();
}

void SessionScreenModel::later(milliseconds delay, std::function<void()> work) {
    // Callers may capture `this` in the work because the shared pointer is checked on the GUI
    // thread just before it runs.
    auto run = [self = self_, work = std::move(work)] {
        if (*self != nullptr) {
            work();
        }
    };
    // Even without a delay the work is posted, not called, so it runs after the caller has
    // finished.
    if (delay <= milliseconds::zero()) {
        environment_.executors.main->post(std::move(run));
        return;
    }
    // Timers that have fired are dropped whenever a new one is added, which keeps the list from
    // growing over a long session.
    std::erase_if(timers_, [](const auto& timer) { return !timer->isPending(); });
    timers_.push_back(environment_.clock->schedule(
        delay, [main = environment_.executors.main, run = std::move(run)]() mutable {
            main->post(std::move(run));
        }));
}

void SessionScreenModel::beginRename() {
    const ShownSession* shown = environment_.shown;
    const bool hasSnapshot = shown != nullptr && shown->snapshot();
    titleDraft_ = hasSnapshot ? qtText(shown->snapshot()->summary.displayTitle()) : QString();
    // The id is kept from the start, so the commit names the session whose title was edited. It is
    // empty without a snapshot, and the commit then sends nothing.
    renamingSessionId_ = hasSnapshot ? shown->sessionId() : QString();
    isRenamingTitle_ = true;
    emit changed();
    // Focus comes one turn later, after the view has heard of the rename, and only if it was not
    // ended in between.
    later(milliseconds::zero(), [this] {
        if (isRenamingTitle_) {
            titleFieldFocused_ = true;
            emit changed();
        }
    });
}

void SessionScreenModel::commitRename() {
    // Taken before the signal, whose handlers may alter the draft. "  Build " is sent as "Build",
    // while a draft of blanks just closes the field and leaves the title as it was.
    const QString title = qtText(trimmed(titleDraft_.toStdString()));
    isRenamingTitle_ = false;
    titleFieldFocused_ = false;
    emit changed();
    if (!title.isEmpty() && !renamingSessionId_.isEmpty() && environment_.ops != nullptr) {
        environment_.ops->renameSession(renamingSessionId_, title);
    }
}

void SessionScreenModel::cancelRename() {
    isRenamingTitle_ = false;
    titleDraft_.clear();
    titleFieldFocused_ = false;
    emit changed();
}

void SessionScreenModel::setTitleDraft(const QString& text) {
    // A field that writes back the text it was just given changes nothing, so the exchange ends
    // here.
    if (text != titleDraft_) {
        titleDraft_ = text;
        emit changed();
    }
}

void SessionScreenModel::setComposerFocused(bool focused) {
    if (focused != composerFocused_) {
        composerFocused_ = focused;
        emit changed();
    }
}

void SessionScreenModel::setDraft(const QString& text) {
    if (text != draft_) {
        draft_ = text;
        emit changed();
    }
}

void SessionScreenModel::setShowTurnComplete(bool shown) {
    if (shown != showTurnComplete_) {
        showTurnComplete_ = shown;
        emit changed();
    }
}

// Clears and re-asserts the composer's focus over the next two turns, then insists three times: the
// field takes it even when the state already said so. Nothing of it acts while a rename is open.
void SessionScreenModel::focusComposerSoon() {
    if (isRenamingTitle_) {
        return;
    }
    // The count changes even when the focus flag is already true, which gives the view something
    // to react to.
    ++composerFocusToken_;
    composerFocused_ = true;
    emit changed();
    later(milliseconds::zero(), [this] {
        if (isRenamingTitle_) {
            return;
        }
        setComposerFocused(false);
        later(milliseconds::zero(), [this] {
            if (!isRenamingTitle_) {
                setComposerFocused(true);
            }
        });
    });
    // These act only if the focus was lost after the second turn, since setting an unchanged flag
    // emits nothing. They also stop once no session is selected or the new-session placeholder
    // shows.
    for (int delay : {80, 200, 400}) {
        later(milliseconds(delay), [this] {
            if (!isRenamingTitle_ && !selectedSessionId_.isEmpty() && !showsNewSessionPlaceholder()) {
                setComposerFocused(true);
            }
        });
    }
}

void SessionScreenModel::claimComposerFocus() {
    // Takes the focus at once, with no later passes and no check for an open rename.
    ++composerFocusToken_;
    composerFocused_ = true;
    emit changed();
}

void SessionScreenModel::openRewindSheet(int promptIndex) {
    // This and the calls below only pass the wish on and change no state here; without operations
    // they do nothing.
    if (environment_.ops != nullptr) {
        environment_.ops->openRewindSheet(promptIndex);
    }
}

void SessionScreenModel::dismissBtw() {
    if (environment_.ops != nullptr) {
        environment_.ops->dismissBtw();
    }
}

void SessionScreenModel::sendNow(const QString& queuedId) {
    if (environment_.ops != nullptr) {
        environment_.ops->sendNow(queuedId);
    }
}

void SessionScreenModel::removeQueuedPrompt(const QString& queuedId) {
    if (environment_.ops != nullptr) {
        environment_.ops->removeQueuedPrompt(queuedId);
    }
}

void SessionScreenModel::clearQueue() {
    if (environment_.ops != nullptr) {
        environment_.ops->clearQueue();
    }
}

} // namespace kestrune

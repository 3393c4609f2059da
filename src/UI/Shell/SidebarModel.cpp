/*
 * Presents the sidebar's sessions and section headers as one flat list for QML, and keeps it in
 * step with the app's session rows, the search, the grouping and the shown session. Changes in the
 * source rows are noted by id and then patched in, or the list is laid out afresh by rebuild(),
 * which compares the wanted lines with the held ones by key and announces the differences as row
 * ranges. state_ holds what the layout depends on, so it must be updated before rebuild() runs.
 * Work that finishes later reaches the model through self_, which is null after destruction.
 */
#include "UI/Shell/SidebarModel.hpp"

#include "App/AppModel.hpp"
#include "App/SessionListModel.hpp"
#include "Engine/Context/ModelContextWindow.hpp"
#include "Storage/SessionSummaryRepair.hpp"
#include "Support/Files.hpp"
#include "Support/ShownText.hpp"
#include "Support/Text.hpp"
#include "UI/Shared/Formatting/ShortForms.hpp"
#include "UI/Shell/AppModelSidebarOps.hpp"
#include "UI/Shell/SidebarActions.hpp"
#include "UI/Shell/SidebarRules/SidebarFooterRules.hpp"
#include "UI/Shell/SidebarWorkspaceMenus.hpp"

#include <QCollator>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kestrune {

using namespace SidebarRules;

namespace {

// The collator is set up once and shared by the copies of the returned function. The comparison
// follows the user's locale and ignores case.
SidebarRules::TextCompare localeCaselessCompare() {
    auto collator = std::make_shared<QCollator>(QLocale());
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    return [collator](std::string_view a, std::string_view b) {
        return collator->compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                 QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
    };
}

// Converts by length, since a string_view need not end in a null character.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// These names are what the view receives for the state colour role. The last return covers a value
// outside the enumerators.
QString colourName(StateColour colour) {
    switch (colour) {
    case StateColour::yellow:
        return QStringLiteral("yellow");
    case StateColour::accent:
        return QStringLiteral("accent");
    case StateColour::green:
        return QStringLiteral("green");
    case StateColour::orange:
        return QStringLiteral("orange");
    case StateColour::secondary:
        return QStringLiteral("secondary");
    case StateColour::fadedSecondary:
        return QStringLiteral("fadedSecondary");
    case StateColour::red:
        return QStringLiteral("red");
    }
    return QStringLiteral("secondary");
}

QString kindName(EntryKind kind) {
    switch (kind) {
    case EntryKind::statusHeader:
        return QStringLiteral("status");
    case EntryKind::workspaceHeader:
        return QStringLiteral("workspace");
    case EntryKind::archivedHeader:
        return QStringLiteral("archived");
    case EntryKind::row:
        return QStringLiteral("row");
    }
    return {};
}

// A collapsed status header titled Done gives "Expand Done", an open one "Collapse Done". A
// workspace header gives two lines: the name to switch to, and below it the folder's shortened
// path. Session rows have no header help and give an empty string.
QString headerHelp(const SidebarEntry& entry, std::string_view home) {
    switch (entry.kind) {
    case EntryKind::statusHeader:
        return (entry.collapsed ? QStringLiteral("Expand ") : QStringLiteral("Collapse ")) +
               text(entry.title);
    case EntryKind::archivedHeader:
        return entry.collapsed ? QStringLiteral("Expand Archived") : QStringLiteral("Collapse Archived");
    case EntryKind::workspaceHeader:
        return QStringLiteral("Switch to ") + text(entry.title) + QLatin1Char('\n') +
               text(abbreviatedPath(entry.workspacePath, home));
    case EntryKind::row:
        break;
    }
    return {};
}

} // namespace

// The selection reaches the model through the host functions, which run later and read the state
// as it is then. Its listed ids come from entries_, so they follow the order on screen and leave
// out headers and rows hidden in collapsed sections.
SidebarModel::SidebarModel(QObject* parent)
    : KeyedListModel(parent), now_(currentDate), ageNow_(currentDate()),
      self_(std::make_shared<SidebarModel*>(this)), storedSearch_([] { return localeCaselessCompare(); }),
      layout_(userHomeDirectory().string(), localeCaselessCompare()),
      selection_(SidebarSelection::Host{
                     .shownSessionId = [this] { return shownSessionId(); },
                     .revealShownSession = [this] { revealShownSession(); },
                     .openSession = [this](const std::string& id) { ops_->selectSession(id); },
                     .listedIds =
                         [this] {
                             std::vector<std::string> ids;
                             for (const auto& line : entries_) {
                                 if (line.entry->row) {
                                     ids.push_back(line.entry->row->id);
                                 }
                             }
                             return ids;
                         },
                 },
                 this),
      actions_(std::make_unique<SidebarActions>(*this)),
      workspaceMenus_(std::make_unique<SidebarWorkspaceMenus>(*this)) {
    // The button refresh compares before it signals, so these connections may fire more often than
    // the buttons change.
    connect(&selection_, &SidebarSelection::changed, actions_.get(),
            &SidebarActions::refreshSelectionButtons);
    connect(this, &SidebarModel::groupByWorkspaceChanged, actions_.get(),
            &SidebarActions::refreshSelectionButtons);
}

// Clears the shared pointer first, so a timer or search callback that still holds self_ finds null
// and does nothing. Cancelling the timer alone would not cover a renewal already posted.
SidebarModel::~SidebarModel() {
    *self_ = nullptr;
    if (ageTimer_) {
        ageTimer_->cancel();
    }
}

// Accepts two kinds of object. One that implements SidebarOps is used directly; an AppModel is
// wrapped in an adapter and also supplies the clock and the main executor. Anything else, null
// included, leaves the sidebar without operations.
void SidebarModel::setApp(QObject* app) {
    if (app_ == app) {
        return;
    }
    app_ = app;
    if (auto* ops = dynamic_cast<SidebarOps*>(app)) {
        setOps(ops);
    } else if (auto* model = qobject_cast<AppModel*>(app)) {
        setTimeSource(model->clock(), model->executors().main);
        auto adapter = std::make_unique<AppModelSidebarOps>(*model);
        setOps(adapter.get());
        // The new adapter takes over ownership after setOps returns, because setOps still asks the
        // previous operations for their notifier. Replacing ownedOps_ earlier would destroy the
        // old adapter while it is in use.
        ownedOps_ = std::move(adapter);
    } else {
        setOps(nullptr);
    }
    emit appChanged();
}

// Detaches from the old operations and row model, then attaches to the new ones and loads the
// list. Signals of the old objects would otherwise keep changing a list that no longer belongs to
// them. With null operations it stops after the detaching.
void SidebarModel::setOps(SidebarOps* ops) {
    // A search on its way answers through the operations it began with.
    storedSearch_.forget();
    setAwaitingOlderMatches(false);
    layout_.setStoredMatches(nullptr);
    if (ops_ && ops_->notifier()) {
        ops_->notifier()->disconnect(this);
    }
    if (rows_) {
        rows_->disconnect(this);
    }
    ops_ = ops;
    if (!ops_) {
        return;
    }
    QObject* notifier = ops_->notifier();
    // The notifier is known just as a QObject, so its signals are connected by name and looked up
    // at run time. Renaming one of them or a slot here is not caught by the compiler.
    connect(notifier, SIGNAL(selectedSessionIdChanged()), this, SLOT(shownSessionChanged()));
    connect(notifier, SIGNAL(isDemoModeChanged()), this, SLOT(reloadRows()));
    connect(notifier, SIGNAL(storedSessionCountChanged()), this, SLOT(storedSessionCountChanged()));
    const bool grouped = ops_->storedGroupByWorkspace();
    // Writes the state directly instead of calling setGroupByWorkspace, which would store the
    // value just read and lay out the list before the rows are connected.
    if (grouped != state_.groupByWorkspace) {
        state_.groupByWorkspace = grouped;
        emit groupByWorkspaceChanged();
    }
    rows_ = ops_->sessionRows();
    connect(rows_, &SessionListModel::applied, this, &SidebarModel::rowsApplied);
    // Inserted rows are noted after the change, when they can be read from the list; removed rows
    // are noted before it, while their ids are still there. Moved rows count as touched, and are
    // read at their old positions before the move.
    connect(rows_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { noteRows(touchedIds_, first, last); });
    connect(rows_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { noteRows(removedIds_, first, last); });
    connect(rows_, &QAbstractItemModel::rowsAboutToBeMoved, this,
            [this](const QModelIndex&, int first, int last) { noteRows(touchedIds_, first, last); });
    connect(rows_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) {
                noteRows(touchedIds_, first.row(), last.row());
            });
    // A reset or a layout change names no usable row range, so the next applied signal reloads the
    // whole list.
    const auto reloadLater = [this] { reloadPending_ = true; };
    connect(rows_, &QAbstractItemModel::modelAboutToBeReset, this, reloadLater);
    connect(rows_, &QAbstractItemModel::layoutAboutToBeChanged, this, reloadLater);
    // Set before the reload, because the current workspace and the layout both read it. An empty
    // id means no session is shown.
    state_.selectedId = shownSessionId().empty() ? std::nullopt : std::optional(shownSessionId());
    reloadRows();
}

void SidebarModel::setHome(std::string home) {
    // The home folder is given to the layout at construction, so a new layout replaces the old
    // one. It starts without rows, which the reload then supplies.
    layout_ = SidebarLayout(std::move(home), localeCaselessCompare());
    reloadRows();
}

void SidebarModel::setNow(std::function<Date()> now) {
    now_ = std::move(now);
    ageNow_ = now_();
}

// The old timer belongs to the old clock and is cancelled before the clock is replaced. The
// renewAges call at the end starts the chain of renewals, as it schedules the next one whenever a
// clock is set.
void SidebarModel::setTimeSource(std::shared_ptr<Clock> clock, std::shared_ptr<Executor> main) {
    if (ageTimer_) {
        ageTimer_->cancel();
    }
    clock_ = std::move(clock);
    main_ = std::move(main);
    setNow([clock = clock_] { return clock->now(); });
    renewAges();
}

// Each renewal schedules the next one, a minute on from itself: one timer at a time.
void SidebarModel::scheduleAgeRenewal() {
    if (ageTimer_) {
        ageTimer_->cancel();
    }
    // The timer's callback does no work itself but posts it to the main executor. It captures
    // self_ rather than this, and checks the pointer when the posted task runs, since the model
    // may be destroyed in between.
    ageTimer_ = clock_->schedule(ageRenewalInterval, [main = main_, self = self_] {
        main->post([self] {
            if (SidebarModel* model = *self) {
                model->renewAges();
            }
        });
    });
}

// Returns a reference, so the case without a row model needs an empty vector that outlives the
// call.
const std::vector<DashboardRow>& SidebarModel::allRows() const {
    static const std::vector<DashboardRow> none;
    return rows_ ? rows_->rows() : none;
}

std::string SidebarModel::shownSessionId() const {
    return ops_ ? ops_->selectedSessionId().toStdString() : std::string();
}

// Collects the ids of an inclusive range of rows, so first 2 and last 4 count as three. When the
// ids noted so far plus this range exceed maxPatchedRows, patching is given up and a full reload
// is marked instead.
void SidebarModel::noteRows(std::vector<std::string>& into, int first, int last) {
    // With a full reload due, single ids no longer matter, and the rows need not be read.
    if (reloadPending_) {
        return;
    }
    if (touchedIds_.size() + removedIds_.size() + static_cast<std::size_t>(last - first + 1) >
        maxPatchedRows) {
        reloadPending_ = true;
        return;
    }
    const auto& rows = allRows();
    for (int i = first; i <= last; ++i) {
        into.push_back(rows[static_cast<std::size_t>(i)].id);
    }
}

// Ends a batch of source changes: the row signals before it only collected ids, and here they are
// taken over together. Either path finishes with rowsChanged.
void SidebarModel::rowsApplied() {
    if (!ops_) {
        return;
    }
    searchAgainIfTheStoreChanged();
    // Demo mode shows a few rows out of the list, and a search's older matches join it: taken over whole.
    if (reloadPending_ || ops_->isDemoMode() || layout_.storedMatches()) {
        reloadRows();
        return;
    }
    // The exchange hands both lists over and leaves them empty for the next batch.
    patchRows(std::exchange(touchedIds_, {}), std::exchange(removedIds_, {}));
    rowsChanged();
}

// Takes over the whole source list. The noted ids and the pending mark are dropped because the
// full copy already contains their changes.
void SidebarModel::reloadRows() {
    touchedIds_.clear();
    removedIds_.clear();
    if (!ops_) {
        return;
    }
    reloadPending_ = false;
    layout_.setRows(ops_->isDemoMode() ? visibleRows(allRows(), true) : allRows());
    // Comes before the rebuild, since the current workspace is part of the state the lines are
    // laid out from.
    updateCurrentWorkspace();
    rebuild();
    rowsChanged();
}

// Runs after the rows have been taken over and brings the dependants into line: the selection, its
// buttons, the note on older sessions and the rows held for searching.
void SidebarModel::rowsChanged() {
    const auto& rows = allRows();
    const auto holds = [](const std::vector<DashboardRow>& list, const std::string& id) {
        return std::any_of(list.begin(), list.end(), [&](const DashboardRow& row) { return row.id == id; });
    };
    // An id still exists if the source list or the layout has it. The layout is asked too because
    // a search can show stored sessions that are not in the source list; without it they would
    // count as gone.
    selection_.rowsChanged([&](const std::string& id) { return holds(rows, id) || layout_.row(id); });
    actions_->refreshSelectionButtons();
    updateOlderSessionsNote();
    // With more stored than listed, the stored rows are read into memory ahead of a search.
    if (ops_ && !ops_->isDemoMode() && ops_->storedSessionCount() > rows.size()) {
        storedSearch_.prepare(*ops_, layout_.home());
    }
}

void SidebarModel::storedSessionCountChanged() {
    if (!ops_) {
        return;
    }
    searchAgainIfTheStoreChanged();
    updateOlderSessionsNote();
}

void SidebarModel::searchAgainIfTheStoreChanged() {
    // The store gained or lost sessions since the search read it (one deleted from the search's
    // matches): read again now. With no search, any change is read at the next one's start, the
    // rows held answering its first keys meanwhile.
    if (!state_.searching()) {
        storedSearch_.renew();
    } else if (!ops_->isDemoMode() && ops_->storedSessionCount() != searchedStoreCount_) {
        storedSearch_.renew();
        findOlderMatches();
    }
}

// Starts a search of the stored sessions for the current filter, or ends one that is no longer
// wanted. The result tells setFilter whether an answer from memory is on its way, in which case it
// leaves the layout to takeOlderMatches. With 200 rows listed, a stored count of 950 leads to a
// search and a count of 200 does not; a count of 0 still leads to one.
bool SidebarModel::findOlderMatches() {
    // A listing that counted no more stored sessions than it holds left none out.
    const bool storeBeyondList =
        ops_ && (ops_->storedSessionCount() == 0 || ops_->storedSessionCount() > allRows().size());
    if (!storeBeyondList || !state_.searching() || ops_->isDemoMode()) {
        // No search applies: the list is empty of a filter, nothing lies beyond it, or demo mode
        // is on. Matches left from an earlier search are taken out of the layout, and the lines
        // are rebuilt if there were any.
        storedSearch_.stop();
        setAwaitingOlderMatches(false);
        if (layout_.storedMatches()) {
            storedSearch_.release(layout_.setStoredMatches(nullptr));
            rebuild();
        }
        return false;
    }
    searchedStoreCount_ = ops_->storedSessionCount();
    const bool ready = storedSearch_.ready();
    // Before asking: an answer can come back before `find` returns.
    setAwaitingOlderMatches(true);
    // The lowercased filter travels as the query and comes back with the answer, which lets
    // takeOlderMatches tell whether it still fits what is typed.
    storedSearch_.find(*ops_, layout_.home(), lowercased(state_.filter),
                       [self = self_](std::shared_ptr<const StoredMatches> found) {
                           if (SidebarModel* model = *self) {
                               model->takeOlderMatches(std::move(found));
                           }
                       });
    return ready;
}

void SidebarModel::setAwaitingOlderMatches(bool awaiting) {
    if (awaitingOlderMatches_ != awaiting) {
        awaitingOlderMatches_ = awaiting;
        emit awaitingOlderMatchesChanged();
    }
}

// Puts the answer of a search into the layout. The matches are stored even when no line changes,
// so the layout holds the latest ones.
void SidebarModel::takeOlderMatches(std::shared_ptr<const StoredMatches> found) {
    // A key that changes no line (the same stored rows, and the same listed ones) costs no layout.
    const StoredMatches* shown = layout_.storedMatches();
    // Nothing changes if matches are already shown for the query last laid out, the stored rows
    // are the same, and the new query picks the same listed rows. Typing one more letter of a word
    // often meets all three.
    const bool unchanged = shown && shown->query == laidQuery_ && shown->rows == found->rows &&
                           layout_.sameVisibleMatches(laidQuery_, found->query);
    // Copied out because found is moved into the layout on the next line.
    const std::string query = found->query;
    storedSearch_.release(layout_.setStoredMatches(std::move(found)));
    // An answer to an earlier filter does not end the waiting; the one for the present filter is
    // still to come.
    if (query == lowercased(state_.filter)) {
        setAwaitingOlderMatches(false);
    }
    if (unchanged && query == lowercased(state_.filter)) {
        // Recorded although no layout took place, so that the next answer is compared with this
        // query and not an older one.
        laidQuery_ = query;
        return;
    }
    rebuild();
    rowsChanged();
}

// With 200 rows listed and 1250 stored, the note reads "Showing 200 of 1,250 sessions" and so on,
// the digits grouped as the locale does it. It is empty during a search, in demo mode and when the
// list holds all that is stored. The signal follows a real change of the text.
void SidebarModel::updateOlderSessionsNote() {
    QString note;
    if (ops_ && !state_.searching() && !ops_->isDemoMode()) {
        const std::size_t listed = allRows().size();
        const std::size_t stored = ops_->storedSessionCount();
        if (stored > listed) {
            // The rows are the most recent sessions and any older one opened since: told by number.
            note = QStringLiteral("Showing %L1 of %L2 sessions — search to find the others")
                       .arg(static_cast<qulonglong>(listed))
                       .arg(static_cast<qulonglong>(stored));
        }
    }
    if (note != olderSessionsNote_) {
        olderSessionsNote_ = note;
        emit olderSessionsNoteChanged();
    }
}

// The order matters: the current workspace is derived from selectedId, and the rebuild reads both.
// The selection is told before the lines are laid out.
void SidebarModel::shownSessionChanged() {
    const std::string shown = shownSessionId();
    state_.selectedId = shown.empty() ? std::nullopt : std::optional(shown);
    updateCurrentWorkspace();
    selection_.shownSessionChanged();
    rebuild();
}

// The rule gets the active path, the shown session and all rows, and may find no workspace. The
// change is signalled but not laid out here; callers that need new lines rebuild afterwards.
void SidebarModel::updateCurrentWorkspace() {
    auto path =
        ops_ ? SidebarRules::currentWorkspacePath(ops_->activeWorkspacePath(), state_.selectedId, allRows())
             : std::nullopt;
    if (path != state_.currentWorkspace) {
        state_.currentWorkspace = std::move(path);
        emit currentWorkspaceChanged();
    }
}

QString SidebarModel::currentWorkspacePath() const {
    return text(state_.currentWorkspace.value_or(""));
}

QString SidebarModel::currentWorkspaceName() const {
    return state_.currentWorkspace ? text(workspaceDisplayName(*state_.currentWorkspace, layout_.home()))
                                   : QString();
}

QString SidebarModel::currentWorkspaceLabel() const {
    return state_.currentWorkspace ? text(abbreviatedPath(*state_.currentWorkspace, layout_.home()))
                                   : QString();
}

// Opens the one section that hides the shown session. Archived is tested first because an archived
// row belongs to that section in either grouping; otherwise the grouping decides between the row's
// folder and its state. Nothing happens if no session is shown or its row is not in the source
// list.
void SidebarModel::revealShownSession() {
    if (!state_.selectedId) {
        return;
    }
    const auto& rows = allRows();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const DashboardRow& r) { return r.id == *state_.selectedId; });
    if (row == rows.end()) {
        return;
    }
    if (row->archived) {
        state_.collapsedArchived = false;
    } else if (state_.groupByWorkspace) {
        state_.collapsedWorkspaces.erase(row->cwd);
    } else {
        state_.collapsedStates.erase(row->state);
    }
    rebuild();
}

void SidebarModel::setFilter(const QString& value) {
    if (value == filter_) {
        return;
    }
    // The text is kept in two forms: the QString for the property and the UTF-8 string for the
    // layout and the search.
    filter_ = value;
    state_.filter = value.toStdString();
    emit filterChanged();
    // An answer from memory lays the list out once, when it comes; until then the list stands.
    if (!findOlderMatches()) {
        rebuild();
    }
    // Comes last, as the note depends on whether a search is now on.
    updateOlderSessionsNote();
}

// Stores the choice through the operations, if there are any, so that setOps can read it back. The
// lines get new sections, and the selection is synchronised by a scheduled task.
void SidebarModel::setGroupByWorkspace(bool value) {
    if (value == state_.groupByWorkspace) {
        return;
    }
    state_.groupByWorkspace = value;
    if (ops_) {
        ops_->storeGroupByWorkspace(value);
    }
    emit groupByWorkspaceChanged();
    rebuild();
    selection_.scheduleSync();
}

// Typing changes the draft alone. The lines are not laid out again, so the field being edited
// stays undisturbed.
void SidebarModel::setRenameDraft(const QString& value) {
    if (value == renameDraft_) {
        return;
    }
    renameDraft_ = value;
    emit renameChanged();
}

// Takes the key of a header line. The key "workspace:/src/app" toggles the folder /src/app,
// "state:" plus a section title toggles that state, and "archived" has a flag of its own. During a
// search the sections cannot be folded, so the call is ignored.
void SidebarModel::toggleSection(const QString& key) {
    if (state_.searching()) {
        return;
    }
    const std::string name = key.toStdString();
    const auto toggle = [](auto& set, const auto& member) {
        // erase returns how many members it removed. Zero means the member was not in the set, so
        // it is added.
        if (!set.erase(member)) {
            set.insert(member);
        }
    };
    if (name == "archived") {
        state_.collapsedArchived = !state_.collapsedArchived;
    } else if (name.starts_with("workspace:")) {
        toggle(state_.collapsedWorkspaces, name.substr(std::string_view("workspace:").size()));
    } else {
        for (const auto state : statusSectionOrder) {
            if (name == "state:" + std::string(stateStyle(state).title)) {
                toggle(state_.collapsedStates, state);
            }
        }
    }
    rebuild();
}

void SidebarModel::expandWorkspace(const std::string& path) {
    // Rebuilds just when the folder was in the collapsed set; expanding an open workspace costs
    // nothing.
    if (state_.collapsedWorkspaces.erase(path)) {
        rebuild();
    }
}

// Session lines have the key "row:" plus the id. The result is -1 when the session has no line,
// for example inside a collapsed section.
int SidebarModel::rowOf(const QString& sessionId) const {
    return lineOf("row:" + sessionId.toStdString());
}

// Reads the line as laid out rather than the stored fold state, since the two can differ. A
// workspace without a header line counts as not collapsed.
bool SidebarModel::workspaceShownCollapsed(const std::string& path) const {
    const int line = lineOf("workspace:" + path);
    return line >= 0 && entries_[static_cast<std::size_t>(line)].entry->collapsed;
}

// Searches from the top, so the cost grows with the number of lines. Callers must test for -1
// before using the result as an index.
int SidebarModel::lineOf(const std::string& key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].entry->key == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Replaces any rename already under way without sending it. The draft starts from the row's title,
// or empty if the session is not shown, and the rebuild marks the line as being renamed.
void SidebarModel::beginRename(const QString& sessionId) {
    const std::string id = sessionId.toStdString();
    const DashboardRow* row = shownRow(id);
    state_.renamingId = id;
    renameDraft_ = row ? text(row->title) : QString();
    emit renameChanged();
    rebuild();
}

void SidebarModel::commitRename() {
    if (!state_.renamingId) {
        return;
    }
    // Takes the id and ends the rename in one step, before any signal goes out. A second commit,
    // even one set off by that signal, then finds no rename and returns.
    const std::string id = *std::exchange(state_.renamingId, std::nullopt);
    // A draft of "  Plan " is sent as "Plan", and one made of blanks becomes empty.
    const std::string title = trimmed(renameDraft_.toStdString());
    emit renameChanged();
    rebuild();
    // Sent even when unchanged; a blank title is dropped and the session keeps its own.
    if (!title.empty() && ops_) {
        ops_->renameSession(id, title);
    }
}

// Drops the draft and sends nothing; the rebuild turns the line back into a plain row.
void SidebarModel::cancelRename() {
    state_.renamingId.reset();
    renameDraft_.clear();
    emit renameChanged();
    rebuild();
}

// Keeps the relative ages current. It moves ageNow_ forward and compares each row's label at the
// old and the new time. Lines whose wording changes are announced, with the age role alone, so the
// view updates nothing else; headers are skipped.
void SidebarModel::renewAges() {
    if (clock_) {
        scheduleAgeRenewal();
    }
    const Date before = ageNow_;
    ageNow_ = now_();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto& row = entries_[i].entry->row;
        if (row && relativeAgeLabel(row->updatedAt, before) != relativeAgeLabel(row->updatedAt, ageNow_)) {
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at, {AgeLabelRole});
        }
    }
}

// Lays out the lines the state now asks for and hands them to apply(), which turns the difference
// into model signals. The query is remembered so that takeOlderMatches can tell which search the
// visible lines belong to.
void SidebarModel::rebuild() {
    laidQuery_ = lowercased(state_.filter);
    std::vector<Line> wanted;
    for (auto& line : layout_.lines(state_)) {
        wanted.push_back(Line{std::move(line)});
    }
    apply(std::move(wanted));
}

void SidebarModel::apply(std::vector<Line> wanted) {
    const auto keyOf = [](const Line& line) -> const std::string& { return line.entry->key; };
    // Maps each wanted key to its position. The keys are views into the wanted entries' own
    // strings, which handing the vector on does not relocate.
    std::unordered_map<std::string_view, int> wantedAt;
    wantedAt.reserve(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        wantedAt.emplace(keyOf(wanted[i]), static_cast<int>(i));
    }
    // Many scattered changes would mean a signal for each range, so beyond maxRanges the changed
    // part is replaced as a block. Otherwise each range is announced by itself and more delegates
    // survive.
    if (scatteredRanges(wantedAt, wanted) > maxRanges) {
        replaceChangedSpan(std::move(wanted));
    } else {
        applyInRanges(std::move(wanted), wantedAt);
    }
}

// Turns the held lines into the wanted ones in three passes: remove what is gone, put the rest in
// order, then insert what is new and update what stayed. Each pass relies on the one before.
// wantedAt must hold exactly the keys of wanted with their positions, and a key may occur once.
void SidebarModel::applyInRanges(std::vector<Line> wanted,
                                 const std::unordered_map<std::string_view, int>& wantedAt) {
    const auto keyOf = [](const Line& line) -> const std::string& { return line.entry->key; };
    const std::size_t oldCount = entries_.size();

    // Removed lines, one contiguous run at a time from the end.
    for (int last = static_cast<int>(entries_.size()) - 1; last >= 0;) {
        if (wantedAt.contains(keyOf(entries_[last]))) {
            --last;
            continue;
        }
        // Widens the run towards the front. With lines A B C D E and A and E wanted, last is 3 and
        // first becomes 1, so one removal covers rows 1 to 3. Going from the end leaves the
        // positions still to be examined unchanged.
        int first = last;
        while (first > 0 && !wantedAt.contains(keyOf(entries_[first - 1]))) {
            --first;
        }
        // The row range includes its last line, while erase stops before its end iterator, hence
        // the added one. Views need the begin and end calls around the change to follow it.
        beginRemoveRows({}, first, last);
        entries_.erase(entries_.begin() + first, entries_.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }

    // A search or a collapse keeps the order; a re-sorted row or a regrouping does not. The lines of
    // a longest run already in order stay; a few others are moved into place one by one, many (a
    // regrouping) are taken out in runs and put back by the insertion pass below, since a view
    // handles one move per line far more slowly than a few ranges.
    std::vector<int> wantedPositions;
    wantedPositions.reserve(entries_.size());
    for (const auto& line : entries_) {
        // The lookup cannot fail, because the first pass removed every line whose key is not in
        // the map.
        wantedPositions.push_back(wantedAt.at(keyOf(line)));
    }
    if (!std::is_sorted(wantedPositions.begin(), wantedPositions.end())) {
        // For positions 0 3 1 2 the run 0 1 2 can stay, and just the line at 3 has to move.
        const std::vector<bool> stays = detail::longestIncreasingRun(wantedPositions);
        if (std::count(stays.begin(), stays.end(), false) <= maxSingleMoves) {
            std::unordered_set<std::string_view> present;
            for (const auto& line : entries_) {
                present.insert(keyOf(line));
            }
            std::vector<Line> kept;
            // Builds the wanted order of the lines already present, leaving out the new ones.
            // Those are left to the last pass, so this step is a pure reordering.
            for (const auto& line : wanted) {
                if (present.contains(keyOf(line))) {
                    kept.push_back(line);
                }
            }
            applyKeyed(entries_, kept, [&](const Line& line) { return keyOf(line); });
        } else {
            // The same backward walk as in the first pass, now over the lines outside the run.
            // stays is indexed by the positions before these removals, which remains right because
            // lines further back go first.
            for (int last = static_cast<int>(entries_.size()) - 1; last >= 0;) {
                if (stays[static_cast<std::size_t>(last)]) {
                    --last;
                    continue;
                }
                int first = last;
                while (first > 0 && !stays[static_cast<std::size_t>(first - 1)]) {
                    --first;
                }
                beginRemoveRows({}, first, last);
                entries_.erase(entries_.begin() + first, entries_.begin() + last + 1);
                endRemoveRows();
                last = first - 1;
            }
        }
    }

    // New lines, one contiguous run at a time; the kept ones updated where they differ.
    std::size_t at = 0;
    // Walks both lists side by side. Their common lines are now in the same order, so a key that
    // differs marks a new line. From A D to A B C D: A is updated, B and C go in as rows 1 to 2,
    // then at and i both stand at 3 and D is updated.
    for (std::size_t i = 0; i < wanted.size();) {
        if (at < entries_.size() && keyOf(entries_[at]) == keyOf(wanted[i])) {
            // Equal lines take the new one all the same: lines then hold the layout's own rows,
            // which a patch finds them by.
            const bool same = entries_[at] == wanted[i];
            // The comparison above has to come before this move, which replaces the old line and
            // empties the wanted one.
            entries_[at] = std::move(wanted[i]);
            if (!same) {
                emit dataChanged(index(static_cast<int>(at)), index(static_cast<int>(at)));
            }
            ++at;
            ++i;
            continue;
        }
        std::size_t end = i;
        // Extends the run of new lines until the next held line turns up in wanted, or to the end
        // if no held line is left.
        while (end < wanted.size() && !(at < entries_.size() && keyOf(entries_[at]) == keyOf(wanted[end]))) {
            ++end;
        }
        beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + (end - i) - 1));
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at),
                        std::make_move_iterator(wanted.begin() + i),
                        std::make_move_iterator(wanted.begin() + end));
        endInsertRows();
        at += end - i;
        i = end;
    }
    // One signal for the whole change, and none when removals and insertions balance out.
    if (entries_.size() != oldCount) {
        emit countChanged();
    }
}

// Counts the runs of lines to remove plus the runs to insert. From A B C D to A X C Y, B and D are
// two removed runs and X and Y two inserted ones, which makes 4. Lines that merely change places
// are not counted.
std::size_t SidebarModel::scatteredRanges(const std::unordered_map<std::string_view, int>& wantedAt,
                                          const std::vector<Line>& wanted) const {
    std::size_t ranges = 0;
    bool inRun = false;
    std::vector<bool> kept(wanted.size());
    for (const Line& line : entries_) {
        const auto found = wantedAt.find(line.entry->key);
        const bool gone = found == wantedAt.end();
        if (!gone) {
            kept[static_cast<std::size_t>(found->second)] = true;
        }
        // Adds one at the first line of a run and nothing for the lines that continue it.
        ranges += gone && !inRun;
        inRun = gone;
    }
    inRun = false;
    // A wanted line not marked in the first loop has no held counterpart, so it must be inserted.
    for (const bool old : kept) {
        ranges += !old && !inRun;
        inRun = !old;
    }
    return ranges;
}

// The lines between the unchanged head and tail go in one removal and one insertion: a view pays
// for each range it is told of, and more for the ranges it already holds. Lines the removal takes
// and the insertion brings back get new delegates, so the first lines go range by range first.
void SidebarModel::replaceChangedSpan(std::vector<Line> wanted) {
    const auto keyOf = [](const Line& line) -> const std::string& { return line.entry->key; };
    // The first lines, the ones likely in sight, are reached range by range, so their delegates stay:
    // the list is taken first to them followed by the old lines after the last of them.
    if (wanted.size() > finelyAppliedLines) {
        std::unordered_map<std::string_view, int> firstAt;
        std::vector<Line> between(wanted.begin(), wanted.begin() + finelyAppliedLines);
        for (std::size_t i = 0; i < between.size(); ++i) {
            firstAt.emplace(keyOf(between[i]), static_cast<int>(i));
        }
        std::size_t after = 0;
        // Finds the position just past the last held line that is among the first wanted ones. The
        // held lines from there on are in none of the first keys, so appending them creates no
        // duplicate.
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (firstAt.contains(keyOf(entries_[i]))) {
                after = i + 1;
            }
        }
        // With two first lines A B wanted and X A Y Z held, after is 2 and the interim list is A B
        // Y Z. The map takes each position before the line is appended, when the size equals its
        // index.
        for (std::size_t i = after; i < entries_.size(); ++i) {
            firstAt.emplace(keyOf(entries_[i]), static_cast<int>(between.size()));
            between.push_back(entries_[i]);
        }
        applyInRanges(std::move(between), firstAt);
    }
    const auto sameKey = [](const Line& a, const Line& b) { return a.entry->key == b.entry->key; };
    // Counted after the fine pass, which has already announced its own change of size.
    const std::size_t oldCount = entries_.size();
    // The span is found by key alone. From A B C D to A X D, head and tail are both 1, so rows 1
    // to 2 are removed and row 1 is inserted.
    std::size_t head = 0;
    while (head < oldCount && head < wanted.size() && sameKey(entries_[head], wanted[head])) {
        ++head;
    }
    std::size_t tail = 0;
    // Limited to what the head leaves over in both lists, so a line is not counted in head and
    // tail at once.
    while (tail < oldCount - head && tail < wanted.size() - head &&
           sameKey(entries_[oldCount - 1 - tail], wanted[wanted.size() - 1 - tail])) {
        ++tail;
    }
    // Updates a line that stays in place. It takes the new entry even when equal, as applyInRanges
    // does, and signals a difference in content.
    const auto keep = [&](std::size_t at, std::size_t from) {
        const bool same = entries_[at] == wanted[from];
        entries_[at] = std::move(wanted[from]);
        if (!same) {
            emit dataChanged(index(static_cast<int>(at)), index(static_cast<int>(at)));
        }
    };
    for (std::size_t i = 0; i < head; ++i) {
        keep(i, i);
    }
    // Done before the removal and insertion, while the tail still has its old positions in
    // entries_.
    for (std::size_t i = 0; i < tail; ++i) {
        keep(oldCount - 1 - i, wanted.size() - 1 - i);
    }
    // Skipped when nothing lies between head and tail: the row range would then end before it
    // starts, which the model interface does not allow. The insertion below has the same guard.
    if (oldCount - tail > head) {
        beginRemoveRows({}, static_cast<int>(head), static_cast<int>(oldCount - tail - 1));
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(head),
                       entries_.begin() + static_cast<std::ptrdiff_t>(oldCount - tail));
        endRemoveRows();
    }
    if (wanted.size() - tail > head) {
        beginInsertRows({}, static_cast<int>(head), static_cast<int>(wanted.size() - tail - 1));
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(head),
                        std::make_move_iterator(wanted.begin() + static_cast<std::ptrdiff_t>(head)),
                        std::make_move_iterator(wanted.end() - static_cast<std::ptrdiff_t>(tail)));
        endInsertRows();
    }
    if (entries_.size() != oldCount) {
        emit countChanged();
    }
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

// Serves headers and session rows through one set of roles. row is null for a header, so each role
// that needs a session tests it and otherwise gives an empty, false or zero value, or the header's
// own field.
QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const SidebarEntry& entry = *entries_[static_cast<std::size_t>(index.row())].entry;
    const DashboardRow* row = entry.row.get();
    switch (role) {
    case KindRole:
        return kindName(entry.kind);
    case KeyRole:
        return text(entry.key);
    case SessionIdRole:
        return row ? text(row->id) : QString();
    case Qt::DisplayRole:
    case TitleRole:
        return row ? text(row->title) : text(entry.title);
    case ActivityLineRole:
        // A line can name a tool, or say what failed, in the model's own words.
        return row ? text(shownOnOneLine(row->activityLine, ShownAs::words)) : QString();
    case PinnedRole:
        return row && row->pinned;
    case ArchivedRole:
        return row && row->archived;
    case StateSymbolRole:
        // A session shows its own state; a header has the state stored in its entry. The colour
        // role below works the same way.
        return text(stateStyle(row ? row->state : entry.state).symbol);
    case StateColourRole:
        return colourName(stateStyle(row ? row->state : entry.state).colour);
    case ShowWorkspaceRole:
        return entry.showWorkspace;
    case WorkspaceLabelRole:
        return row ? text(workspaceDisplayName(row->cwd, layout_.home())) : QString();
    case WorkspaceHelpRole:
        return row ? text(abbreviatedPath(row->cwd, layout_.home()))
                   : text(abbreviatedPath(entry.workspacePath, layout_.home()));
    case AgeLabelRole:
        // Uses the stored ageNow_ and not the present time, so the labels agree with each other
        // and with what renewAges last announced.
        return row ? text(relativeAgeLabel(row->updatedAt, ageNow_)) : QString();
    case AgeHelpRole:
        return row ? QLocale().toString(
                         QDateTime::fromMSecsSinceEpoch(row->updatedAt.time_since_epoch().count()),
                         QLocale::ShortFormat)
                   : QString();
    case IsRenamingRole:
        return entry.isRenaming;
    case ContextTokensUsedRole:
        return QVariant::fromValue<qint64>(row ? row->contextTokensUsed : 0);
    case MeterWidthRole:
    case MeterColourRole:
    case MeterTooltipRole:
    // Four roles read parts of the same meter, built on each call from the tokens used and the
    // window size of the row's model. Headers have no meter and give an invalid value.
    case MeterValueRole: {
        if (!row) {
            return {};
        }
        const ContextMeter meter =
            contextMeter(row->contextTokensUsed, ModelContextWindow::tokens(row->modelId));
        if (role == MeterWidthRole) {
            return meter.width;
        }
        if (role == MeterValueRole) {
            // Read out after the meter's name, as the inspector's meter is.
            return QStringLiteral("%1 percent").arg(meter.percent);
        }
        return role == MeterColourRole ? QString::fromLatin1(colourName(meter.colour)) : text(meter.tooltip);
    }
    case CountRole:
        return entry.count;
    case CollapsedRole:
        return entry.collapsed;
    case CurrentRole:
        return entry.current;
    case HeaderHelpRole:
        return headerHelp(entry, layout_.home());
    case WorkspacePathRole:
        return text(entry.workspacePath);
    case TitleTextRole:
        // markedTitle splits a title into text and mark; this role gives the text and the next one
        // the mark, so the view can place them separately. TitleRole keeps the title whole.
        return text(SessionSummaryRepair::markedTitle(row ? row->title : entry.title).text);
    case TitleMarkRole:
        return text(SessionSummaryRepair::markedTitle(row ? row->title : entry.title).mark);
    default:
        return {};
    }
}

// The map is built from scratch instead of extending the base class's, so just these names reach
// QML. CountRole goes by the name sectionCount, which delegates must use. A role added to data()
// needs an entry here to be readable from a delegate.
QHash<int, QByteArray> SidebarModel::roleNames() const {
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {SessionIdRole, "sessionId"},
            {TitleRole, "title"},
            {ActivityLineRole, "activityLine"},
            {PinnedRole, "pinned"},
            {ArchivedRole, "archived"},
            {StateSymbolRole, "stateSymbol"},
            {StateColourRole, "stateColour"},
            {ShowWorkspaceRole, "showWorkspace"},
            {WorkspaceLabelRole, "workspaceLabel"},
            {WorkspaceHelpRole, "workspaceHelp"},
            {AgeLabelRole, "ageLabel"},
            {AgeHelpRole, "ageHelp"},
            {IsRenamingRole, "isRenaming"},
            {ContextTokensUsedRole, "contextTokensUsed"},
            {MeterWidthRole, "meterWidth"},
            {MeterColourRole, "meterColour"},
            {MeterTooltipRole, "meterTooltip"},
            {MeterValueRole, "meterValue"},
            {CountRole, "sectionCount"},
            {CollapsedRole, "collapsed"},
            {CurrentRole, "current"},
            {HeaderHelpRole, "headerHelp"},
            {WorkspacePathRole, "workspacePath"},
            {TitleTextRole, "titleText"},
            {TitleMarkRole, "titleMark"}};
}

} // namespace kestrune

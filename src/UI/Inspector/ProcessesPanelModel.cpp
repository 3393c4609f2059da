/*
 * Keeps the panel's list in step with its process sources and the user's choices. A change in a
 * source queues a read, which joins the sources' items and passes them to `setItems`; that and the
 * setters of the panel's own state return early when nothing changed and otherwise call `rebuild`.
 * There the rows, the grouping and the header counts are recomputed together, and `changed` is
 * emitted last. User actions come in through the invokable methods, which check the id they are
 * given and then change state or emit a request for the host.
 */
#include "ProcessesPanelModel.hpp"

#include "App/ProcessItems.hpp"
#include "App/QtText.hpp"
#include "ProcessRules/ProcessStatus.hpp"

#include <QLocale>

#include <algorithm>

namespace kestrune {

namespace {

// `RowKindRole` hands out these strings, and the last kind is called "summary" there, not
// "finishedSummary".
QString rowKindName(ProcessRules::PanelRowKind kind) {
    switch (kind) {
    case ProcessRules::PanelRowKind::groupHeader:
        return QStringLiteral("groupHeader");
    case ProcessRules::PanelRowKind::subagentHeader:
        return QStringLiteral("subagentHeader");
    case ProcessRules::PanelRowKind::process:
        return QStringLiteral("process");
    case ProcessRules::PanelRowKind::finishedSummary:
        break;
    }
    return QStringLiteral("summary");
}

} // namespace

ProcessesPanelModel::ProcessesPanelModel(QObject* parent) : KeyedListModel(parent), collator_(QLocale()) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    // Numbers in titles read as numbers: "bg 2" before "bg 10".
    collator_.setNumericMode(true);
}

int ProcessesPanelModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ProcessesPanelModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ProcessRules::PanelRow& row = rows_[static_cast<std::size_t>(index.row())];
    const ProcessItem& item = row.item;
    // Header and summary rows hold an `item` that was never filled in, so the item's roles mean
    // something only for process rows. `IsLiveRole` and `ShowsNoReportRole` test this flag to
    // answer false for the others.
    const bool process = row.kind == ProcessRules::PanelRowKind::process;
    switch (role) {
    case KeyRole:
        return qtText(row.key);
    case RowKindRole:
        return rowKindName(row.kind);
    case TargetIdRole:
        return qtText(process ? item.id : row.groupId);
    case KindRole:
        return qtText(rawValue(item.kind));
    case SymbolRole:
        return qtText(ProcessRules::symbolName(item.kind));
    case Qt::DisplayRole:
    case TitleRole:
        return qtText(row.text);
    case StatusRole:
        return qtText(item.status);
    case StatusLabelRole:
        return qtText(ProcessRules::statusLabel(item.status));
    case StatusToneRole:
        return qtText(ProcessRules::toneName(ProcessRules::statusTone(item.status)));
    case DetailRole:
        return qtText(item.detail);
    case DetailLineLimitRole:
        return ProcessRules::detailLineLimit(row.subagentStyle, row.reportShown);
    case ReportRole:
        return qtText(item.report);
    case ReportIsFailureRole:
        return ProcessRules::isFailureReport(item);
    case SessionTitleRole:
        return row.showsSessionTitle ? qtText(item.sessionTitle) : QString();
    case IsLiveRole:
        return process && ProcessRules::isLive(item);
    case SubagentStyleRole:
        return row.subagentStyle;
    case ExpandableRole:
        return row.expandable;
    case ReportShownRole:
        return row.reportShown;
    case StoppableRole:
        return row.stoppable;
    case TitleTooltipRole:
        return qtText(ProcessRules::titleTooltip(row.reportShown));
    case StopTooltipRole:
        return qtText(ProcessRules::stopTooltip(item.kind));
    case LiveLineRole:
        return qtText(ProcessRules::liveLine(item));
    case ShowsNoReportRole:
        return process && item.report.empty() && !ProcessRules::isLive(item);
    case IsCurrentRole:
        return row.isCurrent;
    case PressableRole:
        return row.pressable;
    case CountTextRole:
        return qtText(row.countText);
    case AccessibleLabelRole:
        return qtText(row.accessibleLabel);
    case ShowsHideFinishedRole:
        return row.showsHideFinished;
    case HideFinishedTextRole:
        return qtText(row.hideFinishedText);
    default:
        return {};
    }
}

QHash<int, QByteArray> ProcessesPanelModel::roleNames() const {
    // A role left out of this table cannot be read by name from QML. `Qt::DisplayRole` has no
    // entry and gives the same text as "title".
    return {{KeyRole, "key"},
            {RowKindRole, "rowKind"},
            {TargetIdRole, "targetId"},
            {KindRole, "kind"},
            {SymbolRole, "symbol"},
            {TitleRole, "title"},
            {StatusRole, "status"},
            {StatusLabelRole, "statusLabel"},
            {StatusToneRole, "statusTone"},
            {DetailRole, "detail"},
            {DetailLineLimitRole, "detailLineLimit"},
            {ReportRole, "report"},
            {ReportIsFailureRole, "reportIsFailure"},
            {SessionTitleRole, "sessionTitle"},
            {IsLiveRole, "isLive"},
            {SubagentStyleRole, "subagentStyle"},
            {ExpandableRole, "expandable"},
            {ReportShownRole, "reportShown"},
            {StoppableRole, "stoppable"},
            {TitleTooltipRole, "titleTooltip"},
            {StopTooltipRole, "stopTooltip"},
            {LiveLineRole, "liveLine"},
            {ShowsNoReportRole, "showsNoReport"},
            {IsCurrentRole, "isCurrent"},
            {PressableRole, "pressable"},
            {CountTextRole, "countText"},
            {AccessibleLabelRole, "accessibleLabel"},
            {ShowsHideFinishedRole, "showsHideFinished"},
            {HideFinishedTextRole, "hideFinishedText"}};
}

QVariantList ProcessesPanelModel::sources() const {
    QVariantList sources;
    for (const QPointer<ProcessListModel>& source : sources_) {
        // A source destroyed since it was set appears as a null object until the list is set
        // again.
        sources.append(QVariant::fromValue<QObject*>(source.data()));
    }
    return sources;
}

void ProcessesPanelModel::setSources(const QVariantList& sources) {
    // The old connections are cut first, since a source that stays in the new list would otherwise
    // be connected twice. `sources_` owns nothing, and a source that has been destroyed is null
    // here.
    for (const QPointer<ProcessListModel>& source : std::as_const(sources_)) {
        if (source) {
            source->disconnect(this);
        }
    }
    sources_.clear();
    for (const QVariant& value : sources) {
        if (auto* source = qobject_cast<ProcessListModel*>(value.value<QObject*>())) {
            sources_.append(source);
            watch(source);
        }
    }
    // Reads at once instead of queueing, so the items are up to date when `sourcesChanged` is
    // emitted. A read queued earlier still runs, and `setItems` ignores it if nothing is new.
    readSources();
    emit sourcesChanged();
}

// Applying a list by id sends removals, moves, insertions and changes one by one: the panel reads the
// sources once after the last of them.
void ProcessesPanelModel::watch(ProcessListModel* source) {
    connect(source, &QAbstractItemModel::rowsInserted, this, &ProcessesPanelModel::scheduleRead);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &ProcessesPanelModel::scheduleRead);
    connect(source, &QAbstractItemModel::rowsMoved, this, &ProcessesPanelModel::scheduleRead);
    connect(source, &QAbstractItemModel::dataChanged, this, &ProcessesPanelModel::scheduleRead);
    connect(source, &QAbstractItemModel::modelReset, this, &ProcessesPanelModel::scheduleRead);
    // The `QPointer` is already null when `destroyed` is emitted, so the queued read leaves out
    // the lost source's items.
    connect(source, &QObject::destroyed, this, &ProcessesPanelModel::scheduleRead);
}

void ProcessesPanelModel::scheduleRead() {
    if (readPending_) {
        return;
    }
    // One removal and three insertions in a row call this four times but queue a single read,
    // which runs once control is back in the event loop.
    readPending_ = true;
    QMetaObject::invokeMethod(this, &ProcessesPanelModel::readSources, Qt::QueuedConnection);
}

void ProcessesPanelModel::readSources() {
    // Cleared before the work, so a change reported while the list is being rebuilt queues a new
    // read instead of being lost.
    readPending_ = false;
    std::vector<ProcessItem> items;
    for (const QPointer<ProcessListModel>& source : std::as_const(sources_)) {
        if (source) {
            // `begin` and `end` come from two separate calls, so `items()` must return a reference
            // to the same container both times.
            items.insert(items.end(), source->items().begin(), source->items().end());
        }
    }
    setItems(std::move(items));
}

void ProcessesPanelModel::setItems(std::vector<ProcessItem> items) {
    // Compares by value, so a source update that leaves the items equal causes no `rebuild` and no
    // `changed`.
    if (items == items_) {
        return;
    }
    items_ = std::move(items);
    rebuild();
}

void ProcessesPanelModel::setSelectedSessionId(const QString& id) {
    if (id == selectedSessionId_) {
        return;
    }
    selectedSessionId_ = id;
    rebuild();
}

void ProcessesPanelModel::setCanKill(bool can) {
    if (can == canKill_) {
        return;
    }
    canKill_ = can;
    // The rows must be made again because each one carries its own `stoppable` flag, worked out
    // from this value.
    rebuild();
}

void ProcessesPanelModel::setCanOpenSession(bool can) {
    if (can == canOpenSession_) {
        return;
    }
    canOpenSession_ = can;
    rebuild();
}

void ProcessesPanelModel::setShowFinishedSubagents(bool show) {
    if (show == showFinishedSubagents_) {
        return;
    }
    showFinishedSubagents_ = show;
    rebuild();
}

QStringList ProcessesPanelModel::expandedProcessIds() const {
    QStringList ids;
    for (const std::string& id : expanded_) {
        ids.append(qtText(id));
    }
    return ids;
}

// Gives the first item with this id, or null. The pointer leads into `items_`, so it must not be
// used after `setItems` has replaced them.
const ProcessItem* ProcessesPanelModel::itemById(const std::string& id) const {
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const ProcessItem& item) { return item.id == id; });
    return found == items_.end() ? nullptr : &*found;
}

void ProcessesPanelModel::toggleExpanded(const QString& processId) {
    const std::string id = processId.toStdString();
    const ProcessItem* item = itemById(id);
    if (!item || !ProcessRules::isExpandable(*item)) {
        return;
    }
    // `erase` gives 0 when the id was not in the set, and only then is it inserted: a first call
    // with "a1" adds it, a second removes it.
    if (!expanded_.erase(id)) {
        expanded_.insert(id);
    }
    rebuild();
}

void ProcessesPanelModel::toggleShowFinishedSubagents() {
    setShowFinishedSubagents(!showFinishedSubagents_);
}

void ProcessesPanelModel::kill(const QString& processId) {
    const ProcessItem* item = itemById(processId.toStdString());
    // Does not rely on the row's `stoppable`, since QML can pass in any id; an unknown or finished
    // one emits nothing. No state changes here, so the row stays as it is until new items arrive.
    if (canKill_ && item && ProcessRules::isLive(*item)) {
        emit killRequested(processId);
    }
}

void ProcessesPanelModel::openSession(const QString& groupId) {
    if (canOpenSession_ && ProcessRules::opensSession(groupId.toStdString())) {
        emit openSessionRequested(groupId);
    }
}

void ProcessesPanelModel::rebuild() {
    ProcessRules::PanelInput input;
    input.items = items_;
    if (!selectedSessionId_.isEmpty()) {
        input.selectedSessionId = selectedSessionId_.toStdString();
    }
    input.showFinishedSubagents = showFinishedSubagents_;
    input.expandedProcessIds = expanded_;
    input.canKill = canKill_;
    input.canOpenSession = canOpenSession_;
    const ProcessRules::PanelLayout layout =
        ProcessRules::layoutPanel(input, [this](const std::string& a, const std::string& b) {
            return collator_.compare(qtText(a), qtText(b));
        });
    applyKeyed(rows_, layout.rows, [](const ProcessRules::PanelRow& row) { return row.key; });
    // These fields are set before `changed` is emitted, because bindings read them again on that
    // signal and would otherwise get the old values.
    grouped_ = layout.grouped;
    headerCount_ = qtText(layout.headerCount);
    headerCountAccessible_ = qtText(layout.headerCountAccessible);
    emit changed();
}

} // namespace kestrune

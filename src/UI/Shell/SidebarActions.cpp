/*
 * Turns what the user does in the sidebar into calls on the model's SidebarOps, and builds the
 * menus and buttons that offer those actions. The SidebarRules functions decide which sessions are
 * meant and which items exist; the code here converts between their standard types and the Qt
 * types QML reads. An item carries its action as an int, which the view hands back to the matching
 * trigger method to be cast to the enum again. The selection and the view state belong to the
 * model and are read afresh on each call. Operations may be absent, in which case nothing is sent.
 */
#include "UI/Shell/SidebarActions.hpp"

#include "App/AppModel.hpp"
#include "UI/Shell/SidebarModel.hpp"
#include "UI/Shell/SidebarOps.hpp"

#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

#include <algorithm>

namespace kestrune {

using namespace SidebarRules;

namespace {

// Translates the rules' enum into the one QML knows, name by name, so the two may number their
// values differently. The switch has no default; the return after it covers a value outside the
// enumerators.
SidebarActions::Action toAction(RowAction action) {
    switch (action) {
    case RowAction::open:
        return SidebarActions::Open;
    case RowAction::rename:
        return SidebarActions::Rename;
    case RowAction::makeInactive:
        return SidebarActions::MakeInactive;
    case RowAction::archive:
        return SidebarActions::Archive;
    case RowAction::unarchive:
        return SidebarActions::Unarchive;
    case RowAction::fork:
        return SidebarActions::Fork;
    case RowAction::remove:
        return SidebarActions::Delete;
    }
    return SidebarActions::Open;
}

// Keeps the order and any duplicates of the ids, and gives an empty list for none.
QStringList toList(const std::vector<std::string>& ids) {
    QStringList list;
    for (const auto& id : ids) {
        list.append(QString::fromStdString(id));
    }
    return list;
}

} // namespace

SidebarActions::SidebarActions(SidebarModel& model) : model_(model) {
    // The sidebar model owns it; a view reading the property must never collect it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

// Returns a copy, so the caller's row does not depend on the model's list staying as it is. In the
// fallback every field but the id has its default value.
DashboardRow SidebarActions::clickedRow(const std::string& sessionId) const {
    if (const DashboardRow* row = model_.shownRow(sessionId)) {
        return *row;
    }
    // A row that left the list in the meantime still acts on its id.
    return DashboardRow{.id = sessionId};
}

QStringList SidebarActions::actionTargetIds(const QString& sessionId) const {
    return toList(SidebarRules::actionTargetIds(sessionId.toStdString(), model_.selection()->ids()));
}

// The clicked row, the selection and the full row list go to the rules together, since the items
// may depend on more than the clicked row. The action number in each map is what triggerRowAction
// expects back.
QVariantList SidebarActions::rowMenu(const QString& sessionId) const {
    QVariantList items;
    for (const auto& item : SidebarRules::rowMenu(clickedRow(sessionId.toStdString()),
                                                  model_.selection()->ids(), model_.allRows())) {
        items.append(QVariantMap{{"action", static_cast<int>(toAction(item.action))},
                                 {"label", QString::fromStdString(item.label)},
                                 {"destructive", item.destructive},
                                 {"dividerBefore", item.dividerBefore}});
    }
    return items;
}

// Runs one item of the row's menu. Open, Rename and Fork act on the clicked session alone; the
// others act on the targets, which can be the whole selection. A number that matches no enumerator
// falls through the switch and does nothing.
void SidebarActions::triggerRowAction(const QString& sessionId, int action) {
    SidebarOps* ops = model_.ops();
    if (!ops) {
        return;
    }
    const std::string id = sessionId.toStdString();
    // Worked out once, before any operation runs, because archiving and deleting take ids out of
    // the selection that this list is derived from.
    const auto ids = SidebarRules::actionTargetIds(id, model_.selection()->ids());
    const DashboardRow row = clickedRow(id);
    switch (static_cast<Action>(action)) {
    case Open:
        openRow(sessionId);
        break;
    case Rename:
        model_.beginRename(sessionId);
        break;
    case MakeInactive:
        // Several targets go in one call as a batch; a single target uses the operation for one
        // session, with the clicked id.
        if (ids.size() > 1) {
            ops->deactivateSessions(ids);
        } else {
            ops->deactivateSession(id);
        }
        break;
    case Archive:
    case Unarchive:
        // Both cases share this call, and the comparison supplies the flag: true for Archive,
        // false for Unarchive.
        ops->setArchived(ids, action == Archive);
        // Sessions acted on as a group leave the selection afterwards. A single target leaves the
        // selection as it was.
        if (ids.size() > 1) {
            model_.selection()->removeIds(ids);
        }
        break;
    case Fork:
        // The fork opens the clicked session itself when it is not the shown one.
        ops->forkSession(id);
        break;
    case Delete:
        if (ids.size() > 1) {
            deleteSessions(ids);
        } else {
            deleteRow(sessionId);
        }
        break;
    }
}

// With three rows selected, swiping one of them gives three targets and deletes all three; swiping
// a row outside the selection gives one target and deletes that row.
void SidebarActions::swipeDelete(const QString& sessionId) {
    const auto ids = SidebarRules::actionTargetIds(sessionId.toStdString(), model_.selection()->ids());
    if (ids.size() < 2) {
        deleteRow(sessionId);
    } else {
        deleteSessions(ids);
    }
}

void SidebarActions::swipeArchive(const QString& sessionId) {
    const std::string id = sessionId.toStdString();
    if (SidebarOps* ops = model_.ops()) {
        // Every target takes the state opposite to the swiped row's, whatever its own.
        ops->setArchived(SidebarRules::actionTargetIds(id, model_.selection()->ids()),
                         !clickedRow(id).archived);
    }
}

// Wraps the id in a list of one, so single and group deletions take the same path, including the
// removal from the selection.
void SidebarActions::deleteRow(const QString& sessionId) {
    deleteSessions({sessionId.toStdString()});
}

// The common end of the deletion paths here. The ids leave the selection before the operation is
// asked to delete them, so the selection no longer names them while it runs. They leave it even
// when there are no operations.
void SidebarActions::deleteSessions(const std::vector<std::string>& ids) {
    model_.selection()->removeIds(ids);
    if (SidebarOps* ops = model_.ops()) {
        ops->deleteSessions(ids);
    }
}

void SidebarActions::deleteSelection() {
    const auto& selected = model_.selection()->ids();
    if (!selected.empty()) {
        // Copies the ids into a vector of their own, because deleteSessions shrinks the selection
        // while it still needs the full list.
        deleteSessions({selected.begin(), selected.end()});
    }
}

void SidebarActions::openRow(const QString& sessionId) {
    if (SidebarOps* ops = model_.ops()) {
        ops->selectSession(sessionId.toStdString());
    }
}

QVariantList SidebarActions::selectionActions() const {
    QVariantList actions;
    for (const auto& action : SidebarRules::selectionActions(model_.selection()->ids(), model_.allRows())) {
        actions.append(QVariantMap{{"action", static_cast<int>(toAction(action.action))},
                                   {"symbol", QString::fromStdString(action.symbol)},
                                   {"tooltip", QString::fromStdString(action.tooltip)}});
    }
    return actions;
}

// Fewer than two selected rows give an empty list. The new list is compared with the held one
// before it is stored, so a call that alters nothing emits no signal and the view keeps its
// buttons.
void SidebarActions::refreshSelectionButtons() {
    QVariantList next = model_.selection()->ids().size() >= 2 ? selectionActions() : QVariantList();
    if (next != selectionButtons_) {
        selectionButtons_ = std::move(next);
        emit selectionButtonsChanged();
    }
}

void SidebarActions::triggerSelectionAction(int action) {
    // Passing this as the context ties the queued call to the object's lifetime: Qt drops it if
    // the object is destroyed before the event loop gets to it.
    QMetaObject::invokeMethod(
        this, [this, action] { runSelectionAction(static_cast<Action>(action)); }, Qt::QueuedConnection);
}

void SidebarActions::runSelectionAction(Action action) {
    SidebarOps* ops = model_.ops();
    const auto& selected = model_.selection()->ids();
    // Checked here rather than at the click, since both the operations and the selection can
    // change before the queued call runs.
    if (!ops || selected.empty()) {
        return;
    }
    // A copy, because removeIds and deleteSessions change the selection while the ids are still in
    // use.
    const std::vector<std::string> ids(selected.begin(), selected.end());
    switch (action) {
    case MakeInactive:
        ops->deactivateSessions(ids);
        break;
    case Archive:
    case Unarchive:
        ops->setArchived(ids, action == Archive);
        model_.selection()->removeIds(ids);
        break;
    case Delete:
        deleteSessions(ids);
        break;
    // Open, Rename and Fork have no meaning for a group and are ignored.
    default:
        break;
    }
}

// Expands first, so the section opens even when no session is then chosen. A workspace without
// rows stops there.
void SidebarActions::activateWorkspace(const QString& path) {
    const std::string folder = path.toStdString();
    model_.expandWorkspace(folder);
    const std::vector<DashboardRow> rows = model_.workspaceRows(folder);
    if (rows.empty()) {
        return;
    }
    const auto& state = model_.viewState();
    // True when a session is shown and its id is among this workspace's rows.
    const bool shownIsHere =
        state.selectedId && std::any_of(rows.begin(), rows.end(),
                                        [&](const DashboardRow& row) { return row.id == *state.selectedId; });
    // Both conditions are needed: the folder must be the current workspace and the shown session
    // must be in it. Otherwise a session of this folder is opened.
    if (state.currentWorkspace == folder && shownIsHere) {
        return;
    }
    // The row that sorts first under this comparison; among equal rows, the earliest. The copy
    // keeps it valid through the selection change that follows.
    const DashboardRow best = *std::min_element(rows.begin(), rows.end(), rowSortsBeforeIgnoringPin);
    // The selection is reduced to this one row before the session opens, so an earlier group
    // selection does not linger.
    model_.selection()->applyIds({best.id});
    openRow(QString::fromStdString(best.id));
}

void SidebarActions::newSession(const QString& path) {
    if (SidebarOps* ops = model_.ops()) {
        // An empty path becomes nullopt, which is how the operation is told that no folder was
        // named.
        ops->newSession(path.isEmpty() ? std::nullopt : std::optional(path.toStdString()));
    }
}

// The menu below casts the rules' enum straight to int, and the trigger casts that int to the
// class's own enum, so both must number their values alike. This compares the last one, 3;
// reordering either enum needs the other changed with it.
static_assert(static_cast<int>(NewSessionAction::chooseFolder) == SidebarActions::ChooseFolder);

QVariantList SidebarActions::newSessionMenu() const {
    const auto& current = model_.viewState().currentWorkspace;
    const QString name = model_.currentWorkspaceName();
    QVariantList items;
    for (const auto& item :
         SidebarRules::newSessionMenu(current, current ? std::optional(name.toStdString()) : std::nullopt)) {
        items.append(QVariantMap{{"action", static_cast<int>(item.action)},
                                 {"label", QString::fromStdString(item.label)},
                                 {"path", QString::fromStdString(item.path.value_or(""))},
                                 {"dividerBefore", item.dividerBefore}});
    }
    return items;
}

void SidebarActions::triggerNewSessionItem(int action, const QString& path) {
    switch (static_cast<NewSessionAction>(action)) {
    case NewSessionIn:
        newSession(path);
        break;
    case NewSessionAnywhere:
        // The item's path is ignored here: the empty string makes newSession pass nullopt.
        newSession({});
        break;
    case OpenWorkspace:
        openWorkspace();
        break;
    case ChooseFolder:
        chooseFolder();
        break;
    }
}

void SidebarActions::openWorkspace() {
    if (SidebarOps* ops = model_.ops()) {
        ops->showWorkspaceAccessPrompt();
    }
}

void SidebarActions::chooseFolder() {
    SidebarOps* ops = model_.ops();
    if (!ops) {
        return;
    }
    // The answer comes through a callback that may run after this object is gone. The QPointer is
    // null by then, and the operations are looked up again because they may have been replaced
    // while the choice was open.
    ops->pickWorkspaceFolder(QString::fromUtf8(AppModel::chooseWorkspaceMessage),
                             [self = QPointer(this)](std::optional<std::string> path) {
                                 SidebarOps* ops = self ? self->model_.ops() : nullptr;
                                 if (!path || !ops) {
                                     return;
                                 }
                                 // The full path as chosen, on the status line before the session opens.
                                 ops->noteWorkspaceAccessGranted(*path);
                                 ops->newSession(*path);
                             });
}

void SidebarActions::openSettings() {
    if (SidebarOps* ops = model_.ops()) {
        ops->openSettingsWindow();
    }
}

} // namespace kestrune

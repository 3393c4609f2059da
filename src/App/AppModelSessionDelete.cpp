// Deleting sessions into the run-long trash and undoing it: the list and the detail column change
// at once, the folders move one after the other on the workers, and each delete that moved
// something becomes one undo item.
#include "App/AppModel.hpp"

#include "App/SessionRowRules.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"

#include <QGuiApplication>
#include <QMetaObject>

namespace kestrune {

namespace {

// Keeps the caller's order and drops empty and repeated ids: "b", "", "a", "b" becomes "b", "a".
// runDelete relies on this, since it moves one folder for each id and compares the number moved
// with the number of ids.
std::vector<std::string> orderedDistinctIds(const QStringList& sessionIds) {
    std::vector<std::string> ids;
    for (const QString& id : sessionIds) {
        std::string text = id.toStdString();
        if (!text.empty() && std::ranges::find(ids, text) == ids.end()) {
            ids.push_back(std::move(text));
        }
    }
    return ids;
}

// The record of a session the list no longer showed.
DeletedSessionRecord recordWithoutRow(const std::string& sessionId, Date now) {
    // `cwd` is not filled in here; runDelete takes it from what deleteSession returns.
    DeletedSessionRecord record;
    record.id = sessionId;
    record.title = "Untitled session";
    record.updatedAt = now;
    record.activityLine = "Viewing history";
    return record;
}

// Words the outcome for deletes and undos alike. With nothing done the error stands alone; three
// done and an error "X" give "3 sessions deleted · X".
QString countStatus(int done, const QString& lastError, const QString& one, const QString& several) {
    if (done == 1) {
        return one;
    }
    if (done == 0) {
        return lastError;
    }
    QString text = QStringLiteral("%1 ").arg(done) + several;
    if (!lastError.isEmpty()) {
        text += QStringLiteral(" · ") + lastError;
    }
    return text;
}

bool rowExists(const std::vector<DashboardRow>& rows, const std::string& sessionId) {
    return std::ranges::any_of(rows, [&](const DashboardRow& row) { return row.id == sessionId; });
}

// The focused text item (TextInput, TextField, TextEdit, TextArea), or null.
QObject* focusedTextItem() {
    QObject* focus = QGuiApplication::focusObject();
    // Matched by class name because Qt Quick's item classes are private; TextField and TextArea
    // derive from these two.
    if (focus && (focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit"))) {
        return focus;
    }
    return nullptr;
}

} // namespace

// Takes the whole stack, so that `canUndoDelete_` is worked out again with each change; altering
// the field directly would leave the flag behind.
void AppModel::setSessionDeleteUndoStack(std::vector<SessionDeleteUndoItem> stack) {
    sessionDeleteUndoStack_ = std::move(stack);
    assign(canUndoDelete_, !sessionDeleteUndoStack_.empty(), &AppModel::canUndoDeleteChanged);
}

void AppModel::deleteSessions(const QStringList& sessionIds) {
    std::vector<std::string> ids = orderedDistinctIds(sessionIds);
    if (!ids.empty()) {
        runDelete(std::move(ids));
    }
}

// Clears the list, moves the folders, records the undo item and last opens the neighbouring
// session. The ids are taken by value because they must outlive the waits, and the user can act
// during each wait, so the selection is checked again afterwards.
AppFlow AppModel::runDelete(std::vector<std::string> sessionIds) {
    const std::set<std::string> deleting(sessionIds.begin(), sessionIds.end());
    std::vector<DeletedSessionRecord> records;
    std::map<std::string, AgentRuntimeState> shownStates;
    std::vector<DashboardRow> remaining;
    for (const DashboardRow& row : rows_.rows()) {
        if (deleting.contains(row.id)) {
            // Copied while the rows still exist: the undo item needs the records to restore from
            // and the states to resume in.
            records.emplace_back(row);
            shownStates.emplace(row.id, row.state);
        } else {
            remaining.push_back(row);
        }
    }
    const std::optional<std::string> selectedBefore =
        selectedSessionId_.isEmpty() ? std::nullopt : std::optional(selectedSessionId_.toStdString());
    // Worked out before the rows are applied, while the list still shows where the deleted ones
    // stood.
    const std::optional<std::string> next =
        SessionRowRules::selectionAfterRemoving(rows_.rows(), selectedBefore, deleting);
    rows_.apply(remaining);
    for (const std::string& id : sessionIds) {
        // The model lets go of its snapshot and warm actor before any folder moves.
        snapshotCache_.erase(id);
        warmSessions_.erase(id);
        forgetSession(id);
    }
    auto dropRows = offMain([&sessions = services_.sessions, deleting] { sessions.removeRows(deleting); });
    co_await dropRows;

    // Judged now, not before the wait: a row the user selected meanwhile stays selected.
    std::optional<std::string> reopen;
    std::uint64_t generation = openGeneration_;
    if (!selectedSessionId_.isEmpty() && deleting.contains(selectedSessionId_.toStdString())) {
        clearSessionDetail();
        // Read after clearSessionDetail, so that a generation advanced by that call counts as this
        // delete's own.
        generation = openGeneration_;
        if (next) {
            // The neighbour is shown as selected and loading at once, but it is opened only after
            // the folders have moved.
            setSelectedSessionId(QString::fromStdString(*next));
            setSessionDetailLoadingId(QString::fromStdString(*next));
            reopen = next;
        } else {
            setSelectedSessionId({});
        }
    }
    // Both parts matter: the id tells whether the user selected another session, the generation
    // whether another open has begun since, even one of the same session.
    const auto stillOurs = [this, &generation](const std::string& id) {
        return openGeneration_ == generation && selectedSessionId_.toStdString() == id;
    };

    // The worker tasks below keep this reference, some of them after this flow has ended, so the
    // paths must outlive them.
    const ZoriPaths& paths = services_.core.paths();
    auto makeGroup = offMain([&paths]() -> std::pair<std::string, QString> {
        // A failure travels back as a value: an empty group id with the error text beside it.
        try {
            return {SessionDeleteTrash::makeGroupFolder(paths), {}};
        } catch (const std::exception& error) {
            return {{}, QString::fromUtf8(error.what())};
        }
    });
    const std::pair<std::string, QString> group = co_await makeGroup;
    const std::string groupId = group.first;
    if (groupId.empty()) {
        setStatusMessage(group.second);
        // The rows left the list before the group was made, so they are read back from the
        // manager.
        auto refresh = managerRows(true);
        applyRows(co_await refresh);
        // Nothing moved: the session selected before comes back into view.
        if (reopen && stillOurs(*reopen)) {
            setSessionDetailLoadingId({});
            if (selectedBefore) {
                selectSession(QString::fromStdString(*selectedBefore));
            }
        }
        co_return;
    }

    std::vector<DeletedSessionRecord> deleted;
    QString lastError;
    // Each move is awaited before the next begins, and a failed one does not stop the rest; only
    // the last error is kept for the status line.
    for (const std::string& id : sessionIds) {
        const auto recorded = std::ranges::find(records, id, &DeletedSessionRecord::id);
        DeletedSessionRecord record =
            recorded != records.end() ? *recorded : recordWithoutRow(id, services_.core.clock()->now());
        auto move = offMain(
            [&sessions = services_.sessions, &paths, groupId, record]() -> std::pair<bool, std::string> {
                try {
                    const std::filesystem::path destination =
                        SessionDeleteTrash::itemURL(paths, groupId, record.id);
                    const std::optional<std::string> hint =
                        record.cwd.empty() ? std::nullopt : std::optional(record.cwd);
                    // The string has two meanings: with true it is what deleteSession returned,
                    // used below as the missing `cwd`; with false it is the error text.
                    return {true, sessions.deleteSession(record.id, destination, hint)};
                } catch (const std::exception& error) {
                    return {false, error.what()};
                }
            });
        const std::pair<bool, std::string> outcome = co_await move;
        if (!outcome.first) {
            lastError = QString::fromStdString(outcome.second);
            continue;
        }
        if (record.cwd.empty()) {
            record.cwd = outcome.second;
        }
        deleted.push_back(std::move(record));
    }
    // The rows went before the folders: what the list says of the store is counted again.
    if (!deleted.empty()) {
        emit storedSessionCountChanged();
    }

    if (!deleted.empty()) {
        std::vector<SessionDeleteUndoItem> stack = sessionDeleteUndoStack_;
        stack.push_back({groupId, deleted, selectedBefore, shownStates});
        std::vector<std::string> dropped;
        // The oldest deletes fall off the front once the stack exceeds the limit. They can no
        // longer be undone, so their group ids are kept for the trash to be emptied below.
        while (stack.size() > sessionDeleteUndoLimit) {
            dropped.push_back(stack.front().groupId);
            stack.erase(stack.begin());
        }
        setSessionDeleteUndoStack(std::move(stack));
        services_.executors.workers->post([&paths, groupId, deleted, dropped] {
            try {
                SessionDeleteTrash::writeGroupMeta(paths, groupId, deleted);
            } catch (const std::exception&) {
                // Undo keeps its records in memory; the meta file only describes the group.
            }
            // Outside the try, so the dropped groups are removed even when the meta file could not
            // be written.
            for (const std::string& old : dropped) {
                SessionDeleteTrash::removeGroup(paths, old);
            }
        });
    } else {
        // No folder reached the group, so it is removed instead of becoming an undo item that
        // restores nothing.
        services_.executors.workers->post(
            [&paths, groupId] { SessionDeleteTrash::removeGroup(paths, groupId); });
    }

    // Some session was not moved though its row is already gone; reading the rows again brings it
    // back into the list.
    if (deleted.size() != sessionIds.size()) {
        auto refresh = managerRows(true);
        applyRows(co_await refresh);
    }

    if (reopen && stillOurs(*reopen)) {
        // The neighbour may itself have left the list during the waits; then nothing stays
        // selected.
        if (!rowExists(rows_.rows(), *reopen)) {
            setSessionDetailLoadingId({});
            setSelectedSessionId({});
        } else {
            auto open =
                offMain([&sessions = services_.sessions, id = *reopen]() -> std::shared_ptr<SessionActor> {
                    try {
                        return sessions.openSession(id, false);
                    } catch (const std::exception&) {
                        // Null stands for a failed open, so no exception leaves the worker task.
                        return nullptr;
                    }
                });
            std::shared_ptr<SessionActor> session = co_await open;
            // A session that opened after the user moved on is simply not bound; neither branch
            // touches what is shown now.
            if (session && stillOurs(*reopen)) {
                bindSession(session, false, false);
            } else if (!session) {
                // The loading mark and the selection are tested separately, because each may
                // already belong to another session.
                if (sessionDetailLoadingId_.toStdString() == *reopen) {
                    setSessionDetailLoadingId({});
                }
                if (stillOurs(*reopen)) {
                    clearSessionDetail();
                    setSelectedSessionId({});
                }
            }
        }
    }
    setStatusMessage(countStatus(static_cast<int>(deleted.size()), lastError,
                                 QStringLiteral("Session deleted"), QStringLiteral("sessions deleted")));
}

bool AppModel::textUndoAvailable() {
    QObject* text = focusedTextItem();
    // An item without a `canUndo` property yields an invalid variant, which converts to false.
    return text && text->property("canUndo").toBool();
}

void AppModel::undoDeleteSessions() {
    // A focused text field comes first: while it has something to undo, the shortcut edits the
    // text and the deleted sessions stay in the trash.
    if (textUndoAvailable()) {
        QMetaObject::invokeMethod(focusedTextItem(), "undo");
        return;
    }
    if (sessionDeleteUndoStack_.empty()) {
        return;
    }
    std::vector<SessionDeleteUndoItem> stack = sessionDeleteUndoStack_;
    // Taken off the stack before the flow starts, so a second undo during the waits works on the
    // next item, not on this one again.
    SessionDeleteUndoItem item = std::move(stack.back());
    stack.pop_back();
    setSessionDeleteUndoStack(std::move(stack));
    runUndoDelete(std::move(item));
}

// Restores the folders one by one, then reloads the rows and selects a session. Records that fail
// go back on the stack, so one undo may succeed in part.
AppFlow AppModel::runUndoDelete(SessionDeleteUndoItem item) {
    const ZoriPaths& paths = services_.core.paths();
    std::vector<DeletedSessionRecord> restored;
    std::vector<DeletedSessionRecord> failed;
    QString lastError;
    for (const DeletedSessionRecord& record : item.records) {
        auto restore =
            offMain([&sessions = services_.sessions, &paths, groupId = item.groupId, record]() -> QString {
                try {
                    sessions.restoreDeletedSession(record,
                                                   SessionDeleteTrash::itemURL(paths, groupId, record.id));
                    // An empty string means the folder is back; otherwise it carries the error.
                    return {};
                } catch (const std::exception& error) {
                    return QString::fromUtf8(error.what());
                }
            });
        const QString error = co_await restore;
        if (error.isEmpty()) {
            // A session that had no row when it was deleted has no state here and, like an
            // inactive one, is restored without being resumed.
            const auto shown = item.shownStates.find(record.id);
            if (shown != item.shownStates.end() && shown->second != AgentRuntimeState::inactive) {
                // A session in use when it went is in use again, back in the section it left.
                auto resume =
                    offMain([&sessions = services_.sessions, id = record.id, state = shown->second] {
                        try {
                            sessions.resumeRestoredSession(id, state);
                        } catch (const std::exception&) {
                            // Its folder is back: it stays a stored session, shown inactive.
                        }
                    });
                co_await resume;
            }
            // Counted as restored even if resuming failed, since only the folder decides.
            restored.push_back(record);
        } else {
            failed.push_back(record);
            lastError = error;
        }
    }
    if (!failed.empty()) {
        // Another undo retries them; the stack is only trimmed by a delete.
        std::vector<SessionDeleteUndoItem> stack = sessionDeleteUndoStack_;
        // Keeps the same group id, because the folders that could not be restored are still looked
        // up under it.
        stack.push_back({item.groupId, failed, item.selectedBefore, item.shownStates});
        setSessionDeleteUndoStack(std::move(stack));
    } else {
        // Reached only when no record failed, so no folder still waiting for another undo is
        // removed with the group.
        services_.executors.workers->post(
            [&paths, groupId = item.groupId] { SessionDeleteTrash::removeGroup(paths, groupId); });
    }
    // The rows are reloaded before the selection, so the restored sessions are listed again when
    // one is selected.
    auto reload = managerRows(false);
    applyRows(co_await reload);
    if (!restored.empty()) {
        // Prefers the session that was selected before the delete, if it came back. With "a" and
        // "b" deleted while "b" was selected, "b" is selected again; if only "a" could be
        // restored, "a" is.
        const bool beforeRestored =
            item.selectedBefore &&
            std::ranges::find(restored, *item.selectedBefore, &DeletedSessionRecord::id) != restored.end();
        selectSession(QString::fromStdString(beforeRestored ? *item.selectedBefore : restored.front().id));
    }
    setStatusMessage(countStatus(static_cast<int>(restored.size()), lastError,
                                 QStringLiteral("Session restored"), QStringLiteral("sessions restored")));
}

} // namespace kestrune

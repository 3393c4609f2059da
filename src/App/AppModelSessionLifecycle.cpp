// A session's standing in the list, deletion aside: a new session, archiving, making sessions
// inactive and renaming. Each awaits the session manager on the workers, one session at a time.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Storage/SessionDeleteTrash.hpp"
#include "Support/Log.hpp"

namespace kestrune {

namespace {

// Takes list actions, shows what it can of them at once, then hands the slow part to a coroutine
// that waits for the session manager and resumes to update the model. The user may open or select
// something else during a wait, so before binding a session the coroutines compare openGeneration_
// with the number they hold, and where needed the selection or boundSession_ too. Rows shown early
// are provisional: archiving, deactivation and a successful rename end by applying the manager's
// own rows. Making a session and reopening one both end in bindSession, which sets the selection,
// the snapshot and the live feed together.
std::set<std::string> distinctIds(const std::vector<std::string>& sessionIds) {
    std::set<std::string> ids;
    for (const std::string& id : sessionIds) {
        if (!id.empty()) {
            ids.insert(id);
        }
    }
    return ids;
}

// Failures take precedence, and then the number is of the failed sessions, not of those asked for.
// With three ids and one failure it reads "Could not archive 1 session"; with none, "Archived 3
// sessions"; a single success is just "Archived".
QString archiveStatus(bool archived, std::size_t count, int failures) {
    // The verb is built here, not looked up: both forms derive from the one flag.
    const QString verb = archived ? QStringLiteral("archive") : QStringLiteral("unarchive");
    if (failures > 0) {
        return QStringLiteral("Could not %1 %2 session%3")
            .arg(verb)
            .arg(failures)
            .arg(failures == 1 ? QString() : QStringLiteral("s"));
    }
    const QString done = archived ? QStringLiteral("Archived") : QStringLiteral("Unarchived");
    return count == 1 ? done : QStringLiteral("%1 %2 sessions").arg(done).arg(count);
}

// A session opened by the manager, or the open's error.
struct Opened {
    // Null when the open threw. Callers branch on this and not on the error text.
    std::shared_ptr<SessionActor> session;
    QString error;
};

// Turns a throw into a value, so the awaiting coroutine can tidy up the loading marker and
// selection in its ordinary flow. Blocking, so it is called from inside a worker job.
Opened openOnWorker(SessionManager& sessions, const std::string& sessionId, bool updateRow) {
    try {
        return {sessions.openSession(sessionId, updateRow), {}};
    } catch (const std::exception& error) {
        return {nullptr, QString::fromUtf8(error.what())};
    }
}

} // namespace

OffMain<std::vector<DashboardRow>> AppModel::managerRows(bool refreshFromDisk) {
    return offMain([&sessions = services_.sessions, refreshFromDisk] {
        // The refresh has to come before the rows are read, in the same job, so that the rows
        // returned already reflect the disk. Without it the manager's rows are taken as they
        // stand.
        if (refreshFromDisk) {
            sessions.refreshRows();
        }
        return sessions.currentRows();
    });
}

std::optional<std::string> AppModel::activeWorkspacePath() const {
    // The shown snapshot decides first; the selected session's row covers the time when a session
    // is selected but has no snapshot yet. With neither there is no path, and newSession falls
    // back to a granted folder.
    if (const auto& snapshot = activeSession_.snapshot()) {
        return snapshot->summary.info.cwd;
    }
    if (selectedSessionId_.isEmpty()) {
        return std::nullopt;
    }
    const std::string selected = selectedSessionId_.toStdString();
    for (const DashboardRow& row : rows_.rows()) {
        if (row.id == selected) {
            return row.cwd;
        }
    }
    return std::nullopt;
}

// --- A new session

void AppModel::newSession(const std::optional<std::string>& workspacePath) {
    if (demoModeOn()) {
        openFormattingShowcase();
        setStatusMessage(QStringLiteral("Demo mode · use Exit demo for real sessions"));
        return;
    }
    // Every folder is accessible on this system, so a candidate is the folder; the picker is only
    // reached through the fallback's sheet.
    std::optional<std::string> folder =
        workspacePath && !workspacePath->empty() ? workspacePath : activeWorkspacePath();
    if (!folder) {
        if (grantedWorkspacePaths_.isEmpty()) {
            setStatusMessage(QStringLiteral("Choose a project folder to continue"));
            setShowWorkspaceAccessSheet(true);
            return;
        }
        folder = grantedWorkspacePaths_.front().toStdString();
    }
    const QString status = QStringLiteral("New session · ") + QString::fromStdString(*folder);
    // Another would leave this one behind as a row nobody wrote in; the composer keeps its draft.
    if (showsUnwrittenNewSession(*folder)) {
        setStatusMessage(status);
        return;
    }

    // Must precede clearing the snapshot below: unbindSession puts the shown snapshot in the cache
    // before it releases the session, and would find nothing to keep afterwards.
    unbindSession();
    if (!selectedSessionId_.isEmpty()) {
        setSelectedSessionId({});
    }
    setActiveSessionSnapshot(std::nullopt);
    // A marker rather than a session id, since the session has none yet. runNewSession clears it
    // on failure only while it still holds this value.
    setSessionDetailLoadingId(QStringLiteral("new"));
    setProcessLists({}, {});
    setStatusMessage(status);

    cancelOpen();
    // Raising the generation makes opens already waiting drop their results; the new value is the
    // one this creation must still find when it resumes.
    runNewSession(*folder, ++openGeneration_);
}

AppFlow AppModel::runNewSession(std::string folder, std::uint64_t generation) {
    auto create = offMain([&sessions = services_.sessions, folder]() -> Opened {
        try {
            return {sessions.createSession(folder), {}};
        } catch (const std::exception& error) {
            return {nullptr, QString::fromUtf8(error.what())};
        }
    });
    Opened created = co_await create;
    // If this began as generation 7 and the user then selected another session, the counter is at
    // 8 and the result is dropped. The session made stays with the manager but is not bound.
    if (openGeneration_ != generation) {
        co_return;
    }
    if (!created.session) {
        if (sessionDetailLoadingId_ == QStringLiteral("new")) {
            setSessionDetailLoadingId({});
        }
        setStatusMessage(created.error);
        co_return;
    }
    std::shared_ptr<SessionActor> session = created.session;
    auto provider =
        onStrand(session, [session, kind = static_cast<InferenceProviderKind>(inferenceProvider_)] {
            session->setInferenceProvider(kind);
        });
    co_await provider;
    // Checked again because setting the provider was a second wait, during which another open may
    // have begun.
    if (openGeneration_ != generation) {
        co_return;
    }
    bindSession(session, true, false);
    // Remembers only the latest session made here. shownUnwrittenNewSession compares the selection
    // and the snapshot with it, so sessions opened in other ways are not taken for unwritten new
    // ones.
    madeNewSessionId_ = session->id();
    setStatusMessage(QStringLiteral("New session · ") + QString::fromStdString(folder));
}

bool AppModel::showsUnwrittenNewSession(const std::string& folder) const {
    const std::optional<SessionSnapshot>& shown = activeSession_.snapshot();
    // The order matters: a result from shownUnwrittenNewSession proves that there is a snapshot to
    // read. The folders are compared as written, so a trailing slash makes a different one.
    return shownUnwrittenNewSession() && shown->summary.info.cwd == folder;
}

// Written means any card, a turn or a queued prompt, or a title: all a new session starts without.
std::optional<std::string> AppModel::shownUnwrittenNewSession() const {
    const std::optional<SessionSnapshot>& shown = activeSession_.snapshot();
    // The remembered id, the selection and the snapshot must all name the same session, or the
    // content of one would be judged under the id of another.
    if (madeNewSessionId_.empty() || selectedSessionId_.toStdString() != madeNewSessionId_ || !shown ||
        shown->summary.info.id != madeNewSessionId_) {
        return std::nullopt;
    }
    const bool unwritten = shown->scrollback.empty() && shown->earlier.cards == 0 &&
                           shown->later.cards == 0 && shown->summary.numMessages == 0 && !shown->isRunning &&
                           shown->queuedPrompts.empty() && !shown->summary.generatedTitle &&
                           !shown->summary.sessionSummary;
    return unwritten ? std::optional(madeNewSessionId_) : std::nullopt;
}

// Out of the list at once; its folder goes through the trash, emptied of it at once, with no undo:
// nothing was written in it to restore.
AppFlow AppModel::discardUnwrittenSession(std::string sessionId) {
    // Cleared before the wait below, so a further selection cannot start discarding the same
    // session again.
    madeNewSessionId_.clear();
    std::vector<DashboardRow> remaining = rows_.rows();
    std::erase_if(remaining, [&](const DashboardRow& row) { return row.id == sessionId; });
    rows_.apply(remaining);
    // selectSession opens the other session first, and unbinding this one has just put its
    // snapshot in the cache. Erasing here, after that, keeps the discarded session from being
    // shown from memory.
    snapshotCache_.erase(sessionId);
    warmSessions_.erase(sessionId);
    forgetSession(sessionId);
    auto discard = offMain([&sessions = services_.sessions, paths = services_.core.paths(), sessionId] {
        try {
            const std::string group = SessionDeleteTrash::makeGroupFolder(paths);
            sessions.deleteSession(sessionId, SessionDeleteTrash::itemURL(paths, group, sessionId));
            std::filesystem::remove_all(SessionDeleteTrash::groupURL(paths, group));
        } catch (const std::exception& error) {
            logError("the unwritten session " + sessionId + " was not let go: " + error.what(), "sessions");
        }
        // Outside the try, so the manager drops the row even when deleting the folder failed and
        // was logged.
        sessions.removeRows({sessionId});
    });
    co_await discard;
}

// --- Archiving

void AppModel::setArchived(const std::vector<std::string>& sessionIds, bool archived) {
    // Duplicates and empty ids go first, so that the status counts sessions: "a", "a" and "" come
    // to one.
    std::set<std::string> ids = distinctIds(sessionIds);
    if (ids.empty()) {
        return;
    }
    // Shown at once; the manager's rows replace these once it has answered.
    const Date now = services_.core.clock()->now();
    std::vector<DashboardRow> rows = rows_.rows();
    for (DashboardRow& row : rows) {
        if (ids.contains(row.id)) {
            row.archived = archived;
            row.updatedAt = now;
        }
    }
    rows_.apply(rows);
    runSetArchived(std::move(ids), archived);
}

AppFlow AppModel::runSetArchived(std::set<std::string> sessionIds, bool archived) {
    int failures = 0;
    for (const std::string& id : sessionIds) {
        auto call = offMain([&sessions = services_.sessions, id, archived] {
            try {
                sessions.setArchived(id, archived);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        });
        // A failure is counted and the loop goes on, so one session that cannot be changed does
        // not hold back the rest.
        if (!co_await call) {
            ++failures;
        }
    }
    auto reload = managerRows(false);
    applyRows(co_await reload);
    setStatusMessage(archiveStatus(archived, sessionIds.size(), failures));
    if (failures > 0) {
        // The rows from disk drop the change shown for the sessions that failed.
        auto refresh = managerRows(true);
        applyRows(co_await refresh);
    }
}

// --- Making sessions inactive

void AppModel::deactivateSessions(const std::vector<std::string>& sessionIds) {
    std::set<std::string> ids = distinctIds(sessionIds);
    if (ids.empty()) {
        return;
    }
    runDeactivate({ids.begin(), ids.end()}, false);
}

void AppModel::deactivateSession(const QString& sessionId) {
    runDeactivate({sessionId.toStdString()}, true);
}

// The selected session among them is opened afresh and bound, unless another open or selection came
// after the reopen began.
AppFlow AppModel::runDeactivate(std::vector<std::string> sessionIds, bool single) {
    const QString selectedAtStart = selectedSessionId_;
    for (const std::string& id : sessionIds) {
        // Dropped before the manager is asked, so that selecting this session during the wait
        // opens it through the manager instead of binding the kept actor.
        warmSessions_.erase(id);
        snapshotCache_.erase(id);
        forgetSession(id);
        auto deactivate = offMain([&sessions = services_.sessions, id] { sessions.deactivateSession(id); });
        co_await deactivate;
    }
    // A row the user selected meanwhile is left alone.
    const QString reopen = selectedSessionId_;
    // With A and B being made inactive and A selected at the start, moving to B during the wait
    // leaves B alone, though it is in the list. For a single session only the present selection
    // counts.
    if (!reopen.isEmpty() && (single || reopen == selectedAtStart) &&
        std::ranges::find(sessionIds, reopen.toStdString()) != sessionIds.end()) {
        clearSessionDetail();
        setSessionDetailLoadingId(reopen);
        // Read after clearSessionDetail, which raises the counter itself. Taken before, say 5
        // against 6 afterwards, it would never match and the reopened session would never be
        // bound. The loading marker is set after that call for a like reason: it is reset there.
        const std::uint64_t generation = openGeneration_;
        const std::string id = reopen.toStdString();
        auto open =
            offMain([&sessions = services_.sessions, id] { return openOnWorker(sessions, id, true); });
        Opened opened = co_await open;
        const bool stillOurs = openGeneration_ == generation && selectedSessionId_ == reopen;
        if (opened.session && stillOurs) {
            bindSession(opened.session, true, false);
        } else if (!opened.session) {
            // The marker and the selection are tested separately, so a failed reopen clears only
            // what still belongs to it and leaves a newer selection in place.
            if (sessionDetailLoadingId_ == reopen) {
                setSessionDetailLoadingId({});
            }
            if (stillOurs) {
                setSelectedSessionId({});
            }
        }
    }
    auto refresh = managerRows(true);
    applyRows(co_await refresh);
    setStatusMessage(single || sessionIds.size() == 1
                         ? QStringLiteral("Session inactive")
                         : QStringLiteral("Made %1 sessions inactive").arg(sessionIds.size()));
}

// --- Renaming

void AppModel::renameSession(const QString& sessionId, const QString& title) {
    runRename(sessionId.toStdString(), title.toStdString());
}

AppFlow AppModel::runRename(std::string sessionId, std::string title) {
    auto rename = offMain([&sessions = services_.sessions, sessionId, title]() -> QString {
        try {
            sessions.renameSession(sessionId, title);
            return {};
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    });
    const QString error = co_await rename;
    // An empty result stands for success. On an error the shown session and the rows are left as
    // they were.
    if (!error.isEmpty()) {
        setStatusMessage(error);
        co_return;
    }
    const QString id = QString::fromStdString(sessionId);
    if (selectedSessionId_ == id && boundSession_ && boundSession_->id() == sessionId) {
        std::shared_ptr<SessionActor> session = boundSession_;
        auto fresh = onStrand(session, [session] { return session->snapshot(); });
        std::shared_ptr<const SessionSnapshot> snapshot = co_await fresh;
        // The actor itself is compared, not its id: a snapshot from one that was replaced during
        // the wait is dropped.
        if (snapshot && boundSession_ == session) {
            setActiveSessionSnapshot(*snapshot);
        }
    } else if (selectedSessionId_ == id) {
        // Selected but not bound, as while its own open is still running. The session is opened
        // here, and bound only if nothing else has bound one by then.
        const std::uint64_t generation = openGeneration_;
        auto open = offMain(
            [&sessions = services_.sessions, sessionId] { return openOnWorker(sessions, sessionId, true); });
        Opened opened = co_await open;
        // Not while another open or selection came since, nor over the selection's own open.
        if (opened.session && openGeneration_ == generation && selectedSessionId_ == id && !boundSession_) {
            bindSession(opened.session, true, false);
        }
    }
    auto refresh = managerRows(true);
    applyRows(co_await refresh);
    setStatusMessage(QStringLiteral("Renamed"));
}

} // namespace kestrune

// Demo mode: entering and leaving it, the showcase at start-up, the formatting showcase and the
// processes panel of a showcase session.
#include "App/AppModel.hpp"

#include "App/DemoWorkspace.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Demo/DemoSeed.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Inference/Demo/DemoModeStore.hpp"
#include "Inference/Demo/DemoShowcase.hpp"

namespace kestrune {

namespace {

// Stands where a session id would be while the showcase is being built and has no id yet.
// exitDemoMode compares against it to tell a showcase build from the loading of a real session, so
// both places must use this same value.
const QString loadingNewSession = QStringLiteral("new");

// Ids are recomputed from the roster rather than stored, so this is a linear search. An id that
// matches no blueprint gets the formatting pack, so callers never have to handle a missing one.
DemoShowcase::ContentPack packOf(const std::string& sessionId) {
    for (const auto& blueprint : DemoShowcase::roster()) {
        if (DemoShowcase::sessionId(blueprint) == sessionId) {
            return blueprint.pack;
        }
    }
    return DemoShowcase::ContentPack::formatting;
}

// The showcase folder prepared, then the roster built in it: the formatting showcase's actor.
std::shared_ptr<SessionActor> buildShowcase(CoreServices& core, SessionManager& sessions) {
    const std::filesystem::path folder = DemoWorkspace::folder(core.paths());
    DemoWorkspace::prepare(folder);
    return sessions.buildDemoShowcase(folder.string());
}

} // namespace

void AppModel::enterDemoMode() {
    // The raised number is handed to the flow by value, and the flow gives up once the member has
    // moved on. If the counter stood at 4, this flow runs as 5; leaving demo mode during the build
    // makes it 6, and the flow stops at its next check.
    runEnterDemoMode(++demoGeneration_);
}

AppFlow AppModel::runEnterDemoMode(std::uint64_t generation) {
    DemoModeStore store(services_.core.defaults());
    store.setActive(true);
    setIsDemoMode(true);
    setShowAuthSheet(false);
    availableModels_.apply(demoModelChoices());
    setStatusMessage(QStringLiteral("Demo mode · building showcase…"));
    // Everything of the earlier session is taken down before the first co_await, so none of it
    // stays on screen while the worker builds.
    unbindSession();
    clearSessionDetail();
    setSelectedSessionId({});
    rows_.apply({});
    setProcessLists({}, {});
    setSessionDetailLoadingId(loadingNewSession);

    // Asked after each co_await that leads to further changes, because demo mode may have been
    // left or entered again while the flow was suspended.
    const auto current = [this, generation] { return demoGeneration_ == generation; };
    std::shared_ptr<SessionActor> showcase;
    // Carried out of the handler because C++ allows no co_await inside a catch block, and the
    // failure path below has to wait for the rows.
    QString failure;
    try {
        auto buildJob = offMain([&core = services_.core, &sessions = services_.sessions] {
            return buildShowcase(core, sessions);
        });
        showcase = co_await buildJob;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Comes before the failure branch, so a build that has been superseded reports nothing, not
    // even its error.
    if (!current()) {
        co_return;
    }
    // Demo mode stays on without a showcase. The loading id has to be cleared here, as no session
    // will be bound to replace it, and the rows emptied above are read back.
    if (!showcase) {
        setStatusMessage(QStringLiteral("Demo mode on · ") + failure);
        setSessionDetailLoadingId({});
        auto rowsJob = offMain([&sessions = services_.sessions] { return sessions.refreshRows(); });
        std::vector<DashboardRow> rows = co_await rowsJob;
        if (current()) {
            applyRows(rows);
        }
        co_return;
    }

    // The provider is read here, before the job is posted, and set on the actor's own strand
    // before the session is bound. The cast keeps the number, so both enums must number their
    // providers alike.
    auto providerJob =
        onStrand(showcase, [showcase, kind = static_cast<InferenceProviderKind>(inferenceProvider_)] {
            showcase->setInferenceProvider(kind);
        });
    co_await providerJob;
    if (!current()) {
        co_return;
    }
    // Written only after the check above: exitDemoMode stores no id, and a late build must not put
    // one back.
    store.setSessionId(showcase->id());
    bindSession(showcase, false, false);

    auto rowsJob = offMain([&sessions = services_.sessions] { return sessions.refreshRows(); });
    std::vector<DashboardRow> rows = co_await rowsJob;
    if (!current()) {
        co_return;
    }
    applyRows(rows);

    auto snapshotJob = onStrand(showcase, [showcase] { return showcase->snapshot(); });
    std::shared_ptr<const SessionSnapshot> snapshot = co_await snapshotJob;
    if (!current()) {
        co_return;
    }
    showIfBound(showcase, snapshot);
    // Needs the rows applied above, since the panel takes the session's title from its row.
    applyDemoProcessItems(showcase->id());
    setStatusMessage(QStringLiteral("Demo mode · screenshot ready"));
}

void AppModel::exitDemoMode() {
    // Raised without starting a flow, which is enough to make a pending enter or prepare flow stop
    // at its next check.
    ++demoGeneration_;
    DemoModeStore store(services_.core.defaults());
    store.setActive(false);
    store.setSessionId(std::nullopt);
    setIsDemoMode(false);
    setProcessLists({}, {});
    // Only a showcase build puts "new" up while demo mode is on; it will not come back to clear it.
    if (sessionDetailLoadingId_ == loadingNewSession) {
        setSessionDetailLoadingId({});
    }
    // Only a selected showcase session is closed; another session opened during demo mode stays
    // selected and bound.
    if (DemoShowcase::isShowcaseSession(selectedSessionId_.toStdString())) {
        unbindSession();
        clearSessionDetail();
        setSelectedSessionId({});
    }
    setStatusMessage(account_.isSignedIn ? QStringLiteral("Live provider")
                                         : QStringLiteral("Demo ended · sign in for real models"));
    runExitDemoRefresh();
}

// The provider and the account are read when the rows are back, not when demo mode was left.
AppFlow AppModel::runExitDemoRefresh() {
    auto rowsJob = offMain([&sessions = services_.sessions] {
        // Done in the same job as the refresh and ahead of it, so the rows are read after the
        // showcase is deactivated.
        sessions.deactivateDemoShowcase();
        return sessions.refreshRows();
    });
    applyRows(co_await rowsJob);
    if (inferenceProvider_ == Enums::InferenceProvider::AppleIntelligence) {
        availableModels_.apply(appleIntelligenceModelChoices());
    } else {
        // Signed out, this passes false, so the menu is filled from the cached list without a
        // fetch.
        refreshAvailableModels(account_.isSignedIn);
    }
}

void AppModel::prepareDemoShowcase() {
    if (!demoModeOn()) {
        return;
    }
    // The number is passed on without being raised, so preparing does not cancel a flow already
    // running, while a later enter or exit does cancel this one.
    runPrepareDemoShowcase(demoGeneration_);
}

AppFlow AppModel::runPrepareDemoShowcase(std::uint64_t generation) {
    const auto current = [this, generation] { return demoGeneration_ == generation; };
    std::shared_ptr<SessionActor> showcase;
    try {
        auto buildJob = offMain([&core = services_.core, &sessions = services_.sessions] {
            return buildShowcase(core, sessions);
        });
        showcase = co_await buildJob;
    } catch (const std::exception& error) {
        if (current()) {
            setStatusMessage(QStringLiteral("Demo mode · ") + QString::fromUtf8(error.what()));
        }
        co_return;
    }
    if (!current()) {
        co_return;
    }
    DemoModeStore(services_.core.defaults()).setSessionId(showcase->id());
    auto rowsJob = offMain([&sessions = services_.sessions] { return sessions.refreshRows(); });
    std::vector<DashboardRow> rows = co_await rowsJob;
    if (!current()) {
        co_return;
    }
    applyRows(rows);
    // A showcase session that is already selected keeps its selection and only has its processes
    // filled in; otherwise the formatting showcase is opened.
    if (DemoShowcase::isShowcaseSession(selectedSessionId_.toStdString())) {
        applyDemoProcessItems(selectedSessionId_.toStdString());
        co_return;
    }
    selectSession(QString::fromStdString(showcase->id()));
}

// Opening a showcase session seeds it before it is bound and fills the processes panel
// (AppModelSessionOpen.cpp), so the selection is all this needs.
void AppModel::openFormattingShowcase() {
    if (!isDemoMode_) {
        return;
    }
    const std::string id = DemoShowcase::formattingSessionId();
    DemoModeStore(services_.core.defaults()).setSessionId(id);
    selectSession(QString::fromStdString(id));
    setStatusMessage(QStringLiteral("Demo · formatting showcase"));
}

void AppModel::applyDemoProcessItems(const std::string& sessionId) {
    // Outside demo mode the call empties both lists, so no scripted process outlives the mode.
    if (!isDemoMode_) {
        setProcessLists({}, {});
        return;
    }
    // Used when no row carries this id, for instance before the rows have been applied.
    std::string title = sessionChrome_.title.toStdString();
    for (const DashboardRow& row : rows_.rows()) {
        if (row.id == sessionId) {
            title = row.title;
            break;
        }
    }
    std::vector<ProcessItem> processes;
    std::vector<ProcessItem> subagents;
    // Each item is taken by value, so it can be stamped with this session's id and title and then
    // moved into its list without touching the source.
    for (ProcessItem item : DemoShowcase::processItems(packOf(sessionId))) {
        item.sessionId = sessionId;
        item.sessionTitle = title;
        (item.kind == ProcessItem::Kind::subagent ? subagents : processes).push_back(std::move(item));
    }
    setProcessLists(std::move(processes), std::move(subagents));
}

void AppModel::setProcessLists(std::vector<ProcessItem> processes, std::vector<ProcessItem> subagents) {
    processItems_.apply(processes);
    subagentItems_.apply(subagents);
}

} // namespace kestrune

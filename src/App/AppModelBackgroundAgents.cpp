// Work beside the conversation: a background agent (an in-process subagent of a session) and
// workflow runs, each reported on the status line and, for a workflow, by a card in the session.
#include "App/AppModel.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Support/Text.hpp"
#include "Tools/Workflows/WorkflowStore.hpp"

namespace kestrune {

namespace {

constexpr std::size_t agentTitleLength = 72;
constexpr auto backgroundAgentType = "general-purpose";

// The trimmed text, then the attachments' paths (a path reference, else the file's path) one per line.
std::string agentPrompt(const std::string& text, const std::vector<ComposerAttachment>& attachments) {
    std::vector<std::string> lines;
    for (const ComposerAttachment& attachment : attachments) {
        if (attachment.pathReference) {
            lines.push_back("- " + *attachment.pathReference);
        } else if (attachment.fileURL) {
            lines.push_back("- " + attachment.fileURL->string());
        }
    }
    if (lines.empty()) {
        return text;
    }
    const std::string list = joined(lines, "\n");
    return text.empty() ? list : text + "\n\nAttachments:\n" + list;
}

} // namespace

std::optional<std::string> AppModel::sessionFolder(const std::string& sessionId) const {
    if (std::shared_ptr<SessionActor> known = knownSession(sessionId)) {
        if (std::shared_ptr<const SessionSnapshot> stored = known->cachedSnapshot()) {
            return stored->summary.info.cwd;
        }
    }
    for (const DashboardRow& row : rows_.rows()) {
        if (row.id == sessionId) {
            return row.cwd;
        }
    }
    return std::nullopt;
}

// The guards answer at once, so a refused draft stays in the composer; the folder is read from the
// session's stored snapshot, never from the session itself, which may be busy with its turn.
bool AppModel::startBackgroundAgent(const QString& sessionId, const QString& text,
                                    const QVariantList& attachments) {
    return startComposedBackgroundAgent(sessionId, text, ComposerAttachmentValue::attachmentsOf(attachments));
}

bool AppModel::startComposedBackgroundAgent(const QString& sessionId, const QString& text,
                                            const std::vector<ComposerAttachment>& attached) {
    if (demoModeOn()) {
        setStatusMessage(QStringLiteral("Demo mode · exit demo to spawn background agents"));
        return false;
    }
    const std::string trimmedText = trimmed(text.toStdString());
    if (trimmedText.empty() && attached.empty()) {
        return false;
    }
    if (sessionId.isEmpty()) {
        setStatusMessage(QStringLiteral("Open a session first — New Agent stays in this chat"));
        return false;
    }
    const std::string id = sessionId.toStdString();
    std::optional<std::string> folder = sessionFolder(id);
    if (!folder && !grantedWorkspacePaths_.isEmpty()) {
        folder = grantedWorkspacePaths_.front().toStdString();
    }
    if (!folder || folder->empty()) {
        setStatusMessage(QStringLiteral("Choose a project folder first"));
        setShowWorkspaceAccessSheet(true);
        return false;
    }
    std::string title =
        trimmedText.empty() ? attached.front().displayName : graphemePrefix(trimmedText, agentTitleLength);
    runBackgroundAgent(id, std::move(title), agentPrompt(trimmedText, attached), std::move(*folder));
    return true;
}

// The subagent reports to its parent's handler: a live parent shows its card at once and hears the
// report at the end; the processes panel lists it either way, and the shown session's poll follows
// it (a poll runs only for the bound session).
AppFlow AppModel::runBackgroundAgent(std::string sessionId, std::string title, std::string prompt,
                                     std::string folder) {
    // Blocks until the parent has heard `spawned`.
    auto launch = offMain([&sessions = services_.sessions, sessionId, title, prompt, folder] {
        return sessions.launchSubagent(sessionId, title, prompt, folder, backgroundAgentType);
    });
    const std::optional<std::string> launched = co_await launch;
    if (!launched) {
        setStatusMessage(QStringLiteral("Couldn’t start in-session agent"));
        co_return;
    }
    setStatusMessage(QStringLiteral("In-session agent running · ") + QString::fromStdString(title));
    auto read = readProcessInputs();
    const ProcessItems::Inputs inputs = co_await read;
    applyProcessItems(sessionId, inputs);
    if (boundSession_) {
        ensureProcessPoll(boundSession_->id());
    }
}

void AppModel::runWorkflow(const QString& name) {
    if (selectedSessionId_.isEmpty()) {
        return;
    }
    const std::string sessionId = selectedSessionId_.toStdString();
    // The sheet shows the run; raised now, so a Done pressed while the run starts holds.
    setShowWorkflowsSheet(true);
    runWorkflowFlow(sessionId, name.toStdString(), sessionFolder(sessionId));
}

// A name the catalogue does not hold runs as the single step "Run <name>".
AppFlow AppModel::runWorkflowFlow(std::string sessionId, std::string name,
                                  std::optional<std::string> folder) {
    auto start = offMain([&core = services_.core, sessionId, name, folder] {
        WorkflowStore& store = *core.tools().workflows();
        std::vector<std::string> steps{"Run " + name};
        for (WorkflowDefinition& definition : store.definitions(folder)) {
            if (definition.name == name) {
                steps = std::move(definition.steps);
                break;
            }
        }
        return store.start(name, sessionId, std::move(steps));
    });
    const std::string runId = co_await start;
    // The card goes to the session the run was started for, whichever is shown by now.
    auto lookup = lookUpSession(sessionId);
    if (std::shared_ptr<SessionActor> owner = adoptSession(co_await lookup)) {
        auto card = onStrand(owner, [owner, body = "Started **" + name + "** (`" + runId + "`)."] {
            owner->appendNoteCard("Workflow", body);
            return owner->snapshot();
        });
        showIfBound(owner, co_await card);
    }
    setStatusMessage(QStringLiteral("Workflow ") + QString::fromStdString(name));
}

void AppModel::stopWorkflow(const QString& runId) {
    runStopWorkflow(runId.toStdString());
}

// The store marks a running run stopped; one that ended keeps its state. Either way the line says so.
AppFlow AppModel::runStopWorkflow(std::string runId) {
    auto stop = offMain([&core = services_.core, runId] { core.tools().workflows()->stop(runId); });
    co_await stop;
    setStatusMessage(QStringLiteral("Workflow stopped"));
}

} // namespace kestrune

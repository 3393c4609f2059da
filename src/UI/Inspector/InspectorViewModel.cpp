/*
 * Gives QML a view of the active session by reading the app model's snapshot afresh in each
 * getter, so no copy of it can go stale. `setApp` does the wiring: session and setting changes are
 * passed on as `changed`, while a change in either process list makes `followProcesses` rebuild
 * the sorted list. The getters that read the snapshot check `present()` first and give an empty,
 * zero or false value without it. Queue, process and session actions go to the app model and do
 * nothing when there is none; the clipboard and file manager actions work without it.
 */
#include "InspectorViewModel.hpp"

#include "App/QtText.hpp"
#include "Engine/CoreServices.hpp"
#include "UI/Inspector/InspectorRules/InspectorRules.hpp"
#include "UI/Shared/Formatting/ShortForms.hpp"
#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace kestrune {

namespace {

const char* colourName(InspectorRules::TodoRow::Colour colour) {
    switch (colour) {
    case InspectorRules::TodoRow::Colour::secondary:
        return "secondary";
    case InspectorRules::TodoRow::Colour::accent:
        return "accent";
    case InspectorRules::TodoRow::Colour::green:
        return "green";
    case InspectorRules::TodoRow::Colour::gray:
        return "gray";
    }
    return "secondary";
}

} // namespace

// `ownOpener_` is declared before `opener_`, so it is already built when its pointer is taken.
// `setOpener` replaces only the raw pointer: an opener passed there is not owned and must outlive
// its use here.
InspectorViewModel::InspectorViewModel(QObject* parent)
    : QObject(parent), ownOpener_(std::make_unique<QtLinkOpener>()), opener_(ownOpener_.get()) {}

InspectorViewModel::~InspectorViewModel() = default;

void InspectorViewModel::setApp(AppModel* app) {
    if (app_ == app) {
        return;
    }
    // The old connections go before `app_` is overwritten, because the old session and lists are
    // reached through it. If they stayed, the former app model would still trigger updates here.
    // When that model has been destroyed, the QPointer is null and this step is skipped.
    if (app_) {
        disconnect(app_, nullptr, this, nullptr);
        disconnect(app_->activeSession(), nullptr, this, nullptr);
        disconnect(app_->processItems(), nullptr, this, nullptr);
        disconnect(app_->subagentItems(), nullptr, this, nullptr);
    }
    app_ = app;
    if (app_) {
        // `permissionLabel` depends on the first of these settings and `modelText` on the second,
        // so both must be announced even when the snapshot itself has not changed.
        connect(app_, &AppModel::allowsAllToolsChanged, this, &InspectorViewModel::changed);
        connect(app_, &AppModel::defaultModelChanged, this, &InspectorViewModel::changed);
        connect(app_->activeSession(), &ShownSession::changed, this, &InspectorViewModel::changed);
        for (ProcessListModel* list : {app_->processItems(), app_->subagentItems()}) {
            connect(list, &QAbstractItemModel::rowsInserted, this, &InspectorViewModel::followProcesses);
            connect(list, &QAbstractItemModel::rowsRemoved, this, &InspectorViewModel::followProcesses);
            connect(list, &QAbstractItemModel::rowsMoved, this, &InspectorViewModel::followProcesses);
            // A data change can move a row as well: a process that finishes drops below the live
            // ones, and a new title changes its place.
            connect(list, &QAbstractItemModel::dataChanged, this, &InspectorViewModel::followProcesses);
            connect(list, &QAbstractItemModel::modelReset, this, &InspectorViewModel::followProcesses);
        }
    }
    followProcesses();
    emit appChanged();
    emit changed();
}

// The other getters dereference the optional snapshot only after this returns true.
bool InspectorViewModel::present() const {
    return app_ && app_->activeSessionSnapshot().has_value();
}

QString InspectorViewModel::sessionId() const {
    return present() ? qtText(app_->activeSessionSnapshot()->summary.info.id) : QString();
}

QString InspectorViewModel::workspacePath() const {
    return present() ? qtText(app_->activeSessionSnapshot()->summary.info.cwd) : QString();
}

QString InspectorViewModel::shortWorkspacePath() const {
    return present() ? qtText(abbreviatedPath(app_->activeSessionSnapshot()->summary.info.cwd)) : QString();
}

bool InspectorViewModel::workspaceMissing() const {
    return present() && app_->activeSessionSnapshot()->workspaceMissing;
}

QString InspectorViewModel::modelId() const {
    return present() ? qtText(app_->activeSessionSnapshot()->model) : QString();
}

QString InspectorViewModel::modelText() const {
    if (!present()) {
        return {};
    }
    std::string model = app_->activeSessionSnapshot()->model;
    // With no model in the session and none in the configuration this gives "None chosen", while
    // `modelId` stays empty.
    if (model.empty()) {
        model = app_->coreServices().config().config().defaultModel;
    }
    return model.empty() ? QStringLiteral("None chosen") : qtText(model);
}

int InspectorViewModel::messageCount() const {
    return present() ? static_cast<int>(app_->activeSessionSnapshot()->summary.numChatMessages) : 0;
}

QString InspectorViewModel::modeLabel() const {
    return present() ? qtText(InspectorRules::modeLabel(app_->activeSessionSnapshot()->agentMode))
                     : QString();
}

bool InspectorViewModel::planActive() const {
    return present() && app_->activeSessionSnapshot()->planModeActive;
}

QString InspectorViewModel::permissionLabel() const {
    if (!present()) {
        return {};
    }
    // The stored "always allow all" outranks the session's own mode: nothing asks while it holds.
    return app_->allowsAllTools()
               ? QStringLiteral("Allow all")
               : qtText(InspectorRules::permissionLabel(app_->activeSessionSnapshot()->permissionMode));
}

double InspectorViewModel::contextUsed() const {
    return present() ? static_cast<double>(app_->activeSessionSnapshot()->contextTokensEstimate) : 0;
}

TodoModel* InspectorViewModel::todos() const {
    // Depends on the app model alone, not on `present()`, so the session's list is handed out even
    // when there is no snapshot.
    return app_ ? app_->activeSession()->todos() : nullptr;
}

QueuedPromptModel* InspectorViewModel::queuedPrompts() const {
    return app_ ? app_->activeSession()->queuedPrompts() : nullptr;
}

QVariantMap InspectorViewModel::todoRow(const QString& id, const QString& content,
                                        const QString& status) const {
    // A status word that is not recognised counts as pending: id "7" with empty content and such a
    // status gives title "7", symbol "circle" and colour "secondary".
    TodoItem item{id.toStdString(), content.toStdString(),
                  fromRawValue<TodoStatus>(status.toStdString()).value_or(TodoStatus::pending)};
    const InspectorRules::TodoRow row = InspectorRules::todoRow(item);
    return {{QStringLiteral("title"), qtText(row.title)},
            {QStringLiteral("symbol"), qtText(row.symbol)},
            {QStringLiteral("colour"), QString::fromLatin1(colourName(row.colour))}};
}

void InspectorViewModel::copyToPasteboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void InspectorViewModel::revealInFinder(const QString& path) {
    // The pointer is used unchecked, so `setOpener` must not be given null.
    opener_->reveal(path.toStdString());
}

void InspectorViewModel::sendNow(const QString& queuedId) {
    if (app_) {
        app_->sendNow(queuedId);
    }
}

void InspectorViewModel::removeQueuedPrompt(const QString& queuedId) {
    if (app_) {
        app_->removeQueuedPrompt(queuedId);
    }
}

void InspectorViewModel::clearQueue() {
    if (app_) {
        app_->clearQueue();
    }
}

void InspectorViewModel::stopProcess(const QString& processId) {
    if (app_) {
        app_->stopProcess(processId);
    }
}

void InspectorViewModel::openSession(const QString& sessionId) {
    // With no session shown nothing is selected, even if an app model is set. `this->` is needed
    // because the parameter hides the method of the same name.
    if (app_ && present() && sessionId != this->sessionId()) {
        app_->selectSession(sessionId);
    }
}

void InspectorViewModel::followProcesses() {
    if (!app_) {
        sortedProcesses_.apply({});
        return;
    }
    // The whole list is computed again from both sources, so the handler needs none of the row
    // numbers that the model signals carry.
    sortedProcesses_.apply(
        InspectorRules::sortedProcesses(app_->processItems()->items(), app_->subagentItems()->items()));
}

void InspectorViewModel::appeared() {
    // The flag guards the signal: two calls in a row announce one change.
    if (!onScreen_) {
        onScreen_ = true;
        emit onScreenChanged();
    }
}

void InspectorViewModel::disappeared() {
    if (onScreen_) {
        onScreen_ = false;
        emit onScreenChanged();
    }
}

} // namespace kestrune

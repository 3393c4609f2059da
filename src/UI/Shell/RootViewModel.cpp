/*
 * Keeps the window's sheets and plain reads in step with the app. The watched signals lead to
 * `refresh`, which picks at most one prompt and one app sheet and emits `sheetChanged` only when a
 * kind or key differs. A closing sheet comes back through `sheetClosed`, which releases its layer,
 * declines the prompt or clears the flag, and refreshes again. With no `ops_` the reads answer
 * false or empty and the actions do nothing.
 */
#include "UI/Shell/RootViewModel.hpp"

#include "App/AppModel.hpp"
#include "UI/Shell/AppModelRootOps.hpp"

#include <QMetaMethod>

namespace kestrune {

namespace {

// A kind missing from this list would never be chosen by `nextIn`. The enum values also index
// `closedKeys_`, so they must stay within 0 to 8.
constexpr std::array<SheetKind, 9> sheetOrder{
    SheetKind::permission, SheetKind::askUser,         SheetKind::terminalTools,
    SheetKind::auth,       SheetKind::workspaceAccess, SheetKind::credits,
    SheetKind::rewind,     SheetKind::extensions,      SheetKind::workflows};

// Splits the kinds into the two layers: prompts are driven by a pending request id, the others by
// a flag.
bool isPrompt(SheetKind kind) {
    return kind == SheetKind::permission || kind == SheetKind::askUser || kind == SheetKind::terminalTools;
}

// The app model's change signals the root reads through.
constexpr const char* watchedSignals[] = {
    "isReadyChanged()",
    "bootstrapErrorChanged()",
    "selectedSessionIdChanged()",
    "isDemoModeChanged()",
    "statusMessageChanged()",
    "showAuthSheetChanged()",
    "showWorkspaceAccessSheetChanged()",
    "showCreditsSheetChanged()",
    "showRewindSheetChanged()",
    "showExtensionsSheetChanged()",
    "showWorkflowsSheetChanged()",
    "pendingPermissionChanged()",
    "pendingAskUserChanged()",
    "pendingEnableTerminalToolsChanged()",
    "showContextInspectorChanged()",
};

} // namespace

RootViewModel::RootViewModel(QObject* parent) : QObject(parent) {}

RootViewModel::~RootViewModel() = default;

void RootViewModel::setApp(QObject* app) {
    if (app_ == app) {
        return;
    }
    app_ = app;
    // `RootOps` is not a QObject, so this needs dynamic_cast. It is tried first, so an object that
    // implements the interface is used directly, without an adapter.
    if (auto* ops = dynamic_cast<RootOps*>(app)) {
        // `setOps` comes before the owned adapter is released, here and below, because it still
        // calls `notifier()` on the old operations to disconnect from them.
        setOps(ops);
        ownedOps_.reset();
    } else if (auto* model = qobject_cast<AppModel*>(app)) {
        auto adapter = std::make_unique<AppModelRootOps>(*model);
        setOps(adapter.get());
        ownedOps_ = std::move(adapter);
    } else {
        setOps(nullptr);
        ownedOps_.reset();
    }
    emit appChanged();
}

void RootViewModel::setOps(RootOps* ops) {
    if (ops_ && ops_->notifier()) {
        ops_->notifier()->disconnect(this);
    }
    ops_ = ops;
    if (ops_ && ops_->notifier()) {
        QObject* notifier = ops_->notifier();
        // The notifier is known only as a QObject, so signals and slot are looked up by signature
        // at run time; `refresh` must therefore stay a declared slot.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
        for (const char* signature : watchedSignals) {
            const int index = notifier->metaObject()->indexOfSignal(signature);
            // A notifier that lacks one of the signals gives -1 and is skipped, so a fake may
            // declare only some of them.
            if (index >= 0) {
                connect(notifier, notifier->metaObject()->method(index), this, slot);
            }
        }
    }
    refresh();
}

bool RootViewModel::isReady() const {
    return ops_ && ops_->isReady();
}

QString RootViewModel::bootstrapError() const {
    return ops_ ? ops_->bootstrapError() : QString();
}

bool RootViewModel::hasSelection() const {
    return ops_ && !ops_->selectedSessionId().isEmpty();
}

bool RootViewModel::isDemoMode() const {
    return ops_ && ops_->isDemoMode();
}

QString RootViewModel::statusMessage() const {
    return ops_ ? ops_->statusMessage() : QString();
}

void RootViewModel::dismissBootstrapError() {
    if (ops_ && !ops_->bootstrapError().isEmpty()) {
        ops_->clearBootstrapError();
    }
}

bool RootViewModel::showsInspector() const {
    return hasSelection() && ops_->showContextInspector();
}

void RootViewModel::closeInspector() {
    if (ops_ && ops_->showContextInspector()) {
        ops_->setShowContextInspector(false);
    }
}

void RootViewModel::toggleContextInspector() {
    // `hasSelection` is false without `ops_`, so the calls inside need no null check of their own.
    if (hasSelection()) {
        ops_->setShowContextInspector(!ops_->showContextInspector());
    }
}

void RootViewModel::cycleAgentMode() {
    if (hasSelection() && !front()) {
        ops_->cycleAgentMode();
    }
}

void RootViewModel::exitDemo() {
    if (ops_) {
        ops_->exitDemoMode();
        ops_->setSheetFlag(SheetKind::auth, true);
    }
}

void RootViewModel::showGuide() {
    if (ops_) {
        ops_->openFormattingShowcase();
    }
}

void RootViewModel::newSession() {
    if (ops_) {
        ops_->newSession();
    }
}

void RootViewModel::enterDemoMode() {
    if (ops_) {
        ops_->enterDemoMode();
    }
}

void RootViewModel::showCredentials() {
    if (ops_) {
        ops_->setSheetFlag(SheetKind::auth, true);
    }
}

void RootViewModel::sheetClosed(Sheet sheet, const QString& key) {
    // `NoSheet` is -1 and would index outside `closedKeys_` once cast.
    if (!ops_ || sheet == Sheet::NoSheet) {
        return;
    }
    const auto kind = static_cast<SheetKind>(sheet);
    const std::optional<Shown>& layer = isPrompt(kind) ? prompt_ : appSheet_;
    // Worked out before anything is declined or cleared, since those calls may signal at once and
    // let `refresh` replace the layer that `layer` refers to.
    const bool current = layer && layer->kind == kind && layer->key == key;
    if (current) {
        (isPrompt(kind) ? promptReleased_ : appSheetReleased_) = true;
    }
    if (isPrompt(kind)) {
        // Only the request this sheet showed, and only while it still waits: a newer request that
        // replaced it, or one already answered, is left alone.
        if (!key.isEmpty() && ops_->pendingId(kind) == key) {
            // Recorded before `decline`, so a refresh that it sets off does not show the request
            // again. If "a" is closed, `wanted` stays false while "a" is pending; once "b" is
            // pending, the key is forgotten and "b" shows.
            closedKeys_[static_cast<std::size_t>(kind)] = key;
            ops_->decline(kind, key);
        }
    } else if (current) {
        // A late close from a sheet already replaced is not current and leaves the flag alone.
        ops_->setSheetFlag(kind, false);
    }
    refresh();
}

bool RootViewModel::wanted(SheetKind kind) const {
    if (!isPrompt(kind)) {
        return ops_->sheetFlag(kind);
    }
    const QString id = ops_->pendingId(kind);
    return !id.isEmpty() && id != closedKeys_[static_cast<std::size_t>(kind)];
}

std::optional<RootViewModel::Shown> RootViewModel::nextIn(const std::optional<Shown>& shown, bool released,
                                                          bool prompts) const {
    // A shown sheet is not displaced by an earlier kind. With credits open, raising the auth flag
    // changes nothing; when credits closes, the loop below reaches auth first.
    if (shown && !released && wanted(shown->kind)) {
        // Same prompt kind but a newer request: the sheet takes the new key and value. Otherwise
        // the value captured when it was first shown is kept.
        if (prompts && ops_->pendingId(shown->kind) != shown->key) {
            return Shown{shown->kind, ops_->pendingId(shown->kind), ops_->pendingValue(shown->kind)};
        }
        return shown;
    }
    for (SheetKind kind : sheetOrder) {
        if (isPrompt(kind) == prompts && wanted(kind)) {
            return prompts ? Shown{kind, ops_->pendingId(kind), ops_->pendingValue(kind)}
                           : Shown{kind, {}, {}};
        }
    }
    return std::nullopt;
}

void RootViewModel::refresh() {
    emit changed();
    std::optional<Shown> prompt;
    std::optional<Shown> appSheet;
    if (ops_) {
        for (SheetKind kind : sheetOrder) {
            auto& closed = closedKeys_[static_cast<std::size_t>(kind)];
            // The closed request was answered or replaced, so its key is dropped.
            if (isPrompt(kind) && !closed.isEmpty() && ops_->pendingId(kind) != closed) {
                closed.clear();
            }
        }
        prompt = nextIn(prompt_, promptReleased_, true);
        appSheet = nextIn(appSheet_, appSheetReleased_, false);
    }
    // A release counts for one refresh only; left set, it would make later refreshes choose anew
    // instead of keeping the open sheet.
    promptReleased_ = false;
    appSheetReleased_ = false;
    // Values are not compared: a request is identified by its kind and key.
    const auto same = [](const std::optional<Shown>& a, const std::optional<Shown>& b) {
        return a.has_value() == b.has_value() && (!a || (a->kind == b->kind && a->key == b->key));
    };
    // Compared before the members are overwritten, and signalled after, so handlers of
    // `sheetChanged` read both layers in their new state.
    const bool unchanged = same(prompt, prompt_) && same(appSheet, appSheet_);
    prompt_ = std::move(prompt);
    appSheet_ = std::move(appSheet);
    if (!unchanged) {
        emit sheetChanged();
    }
}

} // namespace kestrune

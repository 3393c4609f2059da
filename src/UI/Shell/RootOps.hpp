#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace kestrune {

// The window's sheets, in the order one is chosen when several wait: the agent's prompts first,
// then the sheets the app opens.
enum class SheetKind {
    permission,
    askUser,
    terminalTools,
    auth,
    workspaceAccess,
    credits,
    rewind,
    extensions,
    workflows
};

// What the window's root reads from the app and the operations it calls, narrowed to one interface
// so a recording fake can stand in for the app model. `notifier()` announces changes of the reads
// with the app model's signals of the same names (`isReadyChanged()`, `showAuthSheetChanged()`,
// `pendingPermissionChanged()`…).
class RootOps {
  public:
    virtual ~RootOps() = default;

    virtual QObject* notifier() = 0;
    virtual bool isReady() const = 0;
    virtual QString bootstrapError() const = 0;
    virtual void clearBootstrapError() = 0;
    // Empty when no session is selected.
    virtual QString selectedSessionId() const = 0;
    virtual bool isDemoMode() const = 0;
    virtual QString statusMessage() const = 0;
    virtual bool showContextInspector() const = 0;
    virtual void setShowContextInspector(bool value) = 0;

    // A flag-driven sheet's flag.
    virtual bool sheetFlag(SheetKind sheet) const = 0;
    virtual void setSheetFlag(SheetKind sheet, bool value) = 0;
    // A prompt's pending request: its id (empty while none waits) and its value for the sheet.
    virtual QString pendingId(SheetKind sheet) const = 0;
    virtual QVariant pendingValue(SheetKind sheet) const = 0;
    // Answers prompt `id` with no: refuse the permission, cancel the question, leave the terminal
    // tools off. An id no longer pending answers nothing.
    virtual void decline(SheetKind sheet, const QString& id) = 0;

    virtual void cycleAgentMode() = 0;
    virtual void exitDemoMode() = 0;
    virtual void enterDemoMode() = 0;
    virtual void openFormattingShowcase() = 0;
    // A new session in the default folder (the shown session's, else the first granted one).
    virtual void newSession() = 0;
};

} // namespace kestrune

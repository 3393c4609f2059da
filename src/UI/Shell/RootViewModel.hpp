#pragma once

#include "UI/Shell/RootOps.hpp"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>
#include <optional>

namespace kestrune {

// The window's root: which sheet shows, the start-up error, the demo banner's and the welcome
// screen's actions, the inspector toggle and the agent-mode key. Sheets show one at a time: the
// shown one stays until it closes or what drives it goes away; then the first waiting one in
// `SheetKind` order follows. A prompt's sheet is keyed by its request id: a newer request of the
// same kind replaces the shown one (`sheetKey` changes), and a request closed once is not shown
// again while it still waits.
class RootViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The app model (or any object that implements RootOps).
    Q_PROPERTY(QObject* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY changed)
    Q_PROPERTY(QString bootstrapError READ bootstrapError NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(bool isDemoMode READ isDemoMode NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
    // The inspector pane shows: a session is selected and the inspector flag is on.
    Q_PROPERTY(bool showsInspector READ showsInspector NOTIFY changed)
    Q_PROPERTY(Sheet sheet READ sheet NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetKey READ sheetKey NOTIFY sheetChanged)
    // The prompt the shown sheet answers, as it was when shown; nothing for a flag's sheet.
    Q_PROPERTY(QVariant sheetValue READ sheetValue NOTIFY sheetChanged)

  public:
    enum class Sheet {
        NoSheet = -1,
        Permission = static_cast<int>(SheetKind::permission),
        AskUser = static_cast<int>(SheetKind::askUser),
        TerminalTools = static_cast<int>(SheetKind::terminalTools),
        Auth = static_cast<int>(SheetKind::auth),
        WorkspaceAccess = static_cast<int>(SheetKind::workspaceAccess),
        Credits = static_cast<int>(SheetKind::credits),
        Rewind = static_cast<int>(SheetKind::rewind),
        Extensions = static_cast<int>(SheetKind::extensions),
        Workflows = static_cast<int>(SheetKind::workflows),
    };
    Q_ENUM(Sheet)

    explicit RootViewModel(QObject* parent = nullptr);
    ~RootViewModel() override;

    QObject* app() const { return app_; }
    void setApp(QObject* app);
    void setOps(RootOps* ops);

    bool isReady() const;
    QString bootstrapError() const;
    bool hasSelection() const;
    bool isDemoMode() const;
    QString statusMessage() const;
    bool showsInspector() const;
    Sheet sheet() const { return shown_ ? static_cast<Sheet>(shown_->kind) : Sheet::NoSheet; }
    QString sheetKey() const { return shown_ ? shown_->key : QString(); }
    QVariant sheetValue() const { return shown_ ? shown_->value : QVariant(); }

    // The "Startup error" alert closed, by its button or otherwise.
    Q_INVOKABLE void dismissBootstrapError();
    // Shows or hides the inspector while a session is selected; otherwise changes nothing.
    Q_INVOKABLE void toggleContextInspector();
    // The pane's close button: a split pane cannot be dragged shut.
    Q_INVOKABLE void closeInspector();
    // The next agent mode of the selected session, unless none is selected or a sheet shows.
    Q_INVOKABLE void cycleAgentMode();
    // The banner: ends demo mode, then opens the sign-in sheet whatever the account.
    Q_INVOKABLE void exitDemo();
    Q_INVOKABLE void showGuide();
    // The welcome screen's buttons.
    Q_INVOKABLE void newSession();
    Q_INVOKABLE void enterDemoMode();
    Q_INVOKABLE void showCredentials();
    // The sheet `sheet` shown for `key` closed, for whatever reason: its flag goes back to false, or
    // a prompt still waiting on that same request is declined.
    Q_INVOKABLE void sheetClosed(kestrune::RootViewModel::Sheet sheet, const QString& key);

  signals:
    void appChanged();
    void changed();
    void sheetChanged();

  private slots:
    void refresh();

  private:
    struct Shown {
        SheetKind kind;
        QString key;
        QVariant value;
    };
    static constexpr std::size_t sheetCount = 9;

    bool wanted(SheetKind kind) const;
    std::optional<Shown> chooseSheet() const;

    QObject* app_ = nullptr;
    std::unique_ptr<RootOps> ownedOps_;
    RootOps* ops_ = nullptr;
    std::optional<Shown> shown_;
    // The shown sheet closed: the next refresh chooses anew instead of keeping it.
    bool released_ = false;
    // Per prompt kind, the request whose sheet closed last: not shown again while it waits.
    std::array<QString, sheetCount> closedKeys_;
};

} // namespace kestrune

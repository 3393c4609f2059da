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

// The window's root: which sheets show, the start-up error, the demo banner's and the welcome
// screen's actions, the inspector toggle and the agent-mode key. Sheets show in two layers, one
// sheet at a time in each: the agent's prompts over the app's own sheets, so a question never waits
// behind a sheet the user opened, and that sheet stays open beneath it. In each layer the shown
// sheet stays until it closes or what drives it goes away; then the first waiting one in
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
    // The sheet in front, which has the keyboard: the shown prompt, else the shown app sheet.
    Q_PROPERTY(Sheet sheet READ sheet NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetKey READ sheetKey NOTIFY sheetChanged)
    // The prompt the front sheet answers, as it was when shown; nothing for a flag's sheet.
    Q_PROPERTY(QVariant sheetValue READ sheetValue NOTIFY sheetChanged)
    // The app sheet kept open beneath the front prompt; `NoSheet` when nothing is beneath it.
    Q_PROPERTY(Sheet sheetBeneath READ sheetBeneath NOTIFY sheetChanged)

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
    Sheet sheet() const { return front() ? static_cast<Sheet>(front()->kind) : Sheet::NoSheet; }
    QString sheetKey() const { return front() ? front()->key : QString(); }
    QVariant sheetValue() const { return front() ? front()->value : QVariant(); }
    Sheet sheetBeneath() const {
        return prompt_ && appSheet_ ? static_cast<Sheet>(appSheet_->kind) : Sheet::NoSheet;
    }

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

    const std::optional<Shown>& front() const { return prompt_ ? prompt_ : appSheet_; }
    bool wanted(SheetKind kind) const;
    // What a layer shows next: the shown sheet while still wanted and not closed, else the first
    // waiting one of the layer.
    std::optional<Shown> nextIn(const std::optional<Shown>& shown, bool released, bool prompts) const;

    QObject* app_ = nullptr;
    std::unique_ptr<RootOps> ownedOps_;
    RootOps* ops_ = nullptr;
    // The shown prompt, over the shown app sheet.
    std::optional<Shown> prompt_;
    std::optional<Shown> appSheet_;
    // A layer's shown sheet closed: the next refresh chooses anew instead of keeping it.
    bool promptReleased_ = false;
    bool appSheetReleased_ = false;
    // Per prompt kind, the request whose sheet closed last: not shown again while it waits.
    std::array<QString, sheetCount> closedKeys_;
};

} // namespace kestrune

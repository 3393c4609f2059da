#pragma once

#include "App/AppModel.hpp"
#include "RichText/LinkOpening.hpp"
#include "UI/Session/Desk/ModelMenuList.hpp"
#include "UI/Session/Desk/SessionToolbarRules.hpp"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

// The session toolbar and title button over the app model: the faces, help and accessible texts of
// the model, mode and text-size menus and their rows, the stop and inspector items, the window's
// title and the title menu's folder. Every choice goes through the app model's operations.
class SessionToolbarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Set once by the view.
    Q_PROPERTY(kestrune::AppModel* app READ app WRITE setApp NOTIFY appChanged)

    Q_PROPERTY(QString modelTitle READ modelTitle NOTIFY changed)
    Q_PROPERTY(QString modelHelp READ modelHelp NOTIFY changed)
    Q_PROPERTY(QString modelAccessibleName READ modelAccessibleName NOTIFY changed)
    // The model section's header: the provider's name, or the own server's place while it is the base.
    Q_PROPERTY(QString providerName READ providerName NOTIFY changed)
    // The models, the current one last when it is not listed; while one's own server is the base,
    // exactly the ids it listed, or a disabled row saying why none.
    Q_PROPERTY(kestrune::ModelMenuList* modelMenu READ modelMenu CONSTANT)
    // Rows of {raw, name, help, checked}, highest effort first.
    Q_PROPERTY(QVariantList efforts READ efforts NOTIFY effortsChanged)
    Q_PROPERTY(bool showsSwitchToZori READ showsSwitchToZori NOTIFY changed)
    Q_PROPERTY(bool showsUseOnDeviceModel READ showsUseOnDeviceModel NOTIFY changed)

    Q_PROPERTY(QString modeTitle READ modeTitle NOTIFY changed)
    Q_PROPERTY(QString modeHelp READ modeHelp NOTIFY changed)
    Q_PROPERTY(QString modeAccessibleName READ modeAccessibleName NOTIFY changed)
    // Rows of {raw, name, help, checked}.
    Q_PROPERTY(QVariantList modes READ modes NOTIFY modesChanged)

    Q_PROPERTY(QString textSizeTitle READ textSizeTitle NOTIFY changed)
    Q_PROPERTY(QString textSizeHelp READ textSizeHelp NOTIFY changed)
    Q_PROPERTY(QString textSizeAccessibleName READ textSizeAccessibleName NOTIFY changed)
    // Rows of {size, name, checked}.
    Q_PROPERTY(QVariantList textSizes READ textSizes NOTIFY textSizesChanged)

    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(QString activityLabel READ activityLabel NOTIFY changed)
    Q_PROPERTY(bool inspectorShown READ inspectorShown NOTIFY changed)
    Q_PROPERTY(QString inspectorAccessibleValue READ inspectorAccessibleValue NOTIFY changed)

    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY changed)
    // The title split for eliding: the text, and the repaired mark shown whole beside it.
    Q_PROPERTY(QString windowTitleText READ windowTitleText NOTIFY changed)
    Q_PROPERTY(QString windowTitleMark READ windowTitleMark NOTIFY changed)
    Q_PROPERTY(QString windowSubtitle READ windowSubtitle NOTIFY changed)
    // The title menu's folder, as the chrome has it; empty: the menu holds "Rename…" alone.
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY changed)

  public:
    explicit SessionToolbarModel(QObject* parent = nullptr);
    ~SessionToolbarModel() override;

    AppModel* app() const { return app_; }
    void setApp(AppModel* app);
    // Shows folders through `opener` (the desktop's by default).
    void setLinkOpener(std::shared_ptr<LinkOpener> opener) { opener_ = std::move(opener); }
    // Whether this system has the on-device model; from the app model unless a test says otherwise.
    void setSystemHasOnDeviceModel(bool has);

    QString modelTitle() const;
    QString modelHelp() const;
    QString modelAccessibleName() const;
    QString providerName() const;
    ModelMenuList* modelMenu() const { return modelMenu_; }
    QVariantList efforts() const { return menus_.efforts; }
    bool showsSwitchToZori() const;
    bool showsUseOnDeviceModel() const;
    QString modeTitle() const;
    QString modeHelp() const;
    QString modeAccessibleName() const;
    QVariantList modes() const { return menus_.modes; }
    QString textSizeTitle() const;
    QString textSizeHelp() const;
    QString textSizeAccessibleName() const;
    QVariantList textSizes() const { return menus_.textSizes; }
    bool isRunning() const;
    QString activityLabel() const;
    bool inspectorShown() const;
    QString inspectorAccessibleValue() const;
    QString windowTitle() const;
    QString windowTitleText() const;
    QString windowTitleMark() const;
    QString windowSubtitle() const;
    QString folderPath() const;

    // --- What the user does
    Q_INVOKABLE void chooseModel(const QString& modelId);
    Q_INVOKABLE void chooseEffort(const QString& raw);
    Q_INVOKABLE void chooseMode(const QString& raw);
    Q_INVOKABLE void cycleMode();
    Q_INVOKABLE void chooseTextSize(int size);
    // Stops the running turn; nothing while none runs.
    Q_INVOKABLE void stop();
    // The list asked for again: while one's own server is the base at once, whatever the throttle.
    Q_INVOKABLE void refreshModels();
    // The Zori provider, and the sign-in sheet when no account is signed in.
    Q_INVOKABLE void switchToZori();
    Q_INVOKABLE void useOnDeviceModel();
    Q_INVOKABLE void setInspectorShown(bool shown);
    // How many secondary controls give way (`SessionToolbarRules::foldedSecondaryControls`).
    Q_INVOKABLE static int foldedSecondaryControls(double available, double primaryWidth,
                                                   const QList<double>& secondaryWidths);
    // The folder in "~" form on the clipboard.
    Q_INVOKABLE void copyPath();
    // The folder shown selected by the file manager.
    Q_INVOKABLE void showInFileManager();

  signals:
    void appChanged();
    void changed();
    // Each only when its menu's rows differ: a new list rebuilds that menu's items in the view, so
    // the many changes that leave them alone (every session row announced at start, the model list
    // arriving while the text size menu is open) must not.
    void effortsChanged();
    void modesChanged();
    void textSizesChanged();

  private:
    // A session came into view (a selection began): the model list is fetched, unless demo mode or the
    // on-device provider needs none.
    void followShownSession();
    // The model menu opened: the list is fetched again unless it was just now.
    void followMenuOpening();
    ModelChoice currentChoice() const;
    // Whether one's own model server is the base (and no demo mode or on-device provider is in use).
    bool ownServerInUse() const;
    // The own server in use: its "host:port", and its menu.
    std::string serverPlace() const;
    SessionToolbarRules::ServerMenu serverMenu() const;
    bool onDeviceProvider() const;
    // The model menu's list follows the server in use: only a new list, never a change of session,
    // costs anything per model.
    void followModelList();
    struct Menus {
        QVariantList efforts;
        QVariantList modes;
        QVariantList textSizes;
    };
    Menus builtMenus() const;
    void refreshMenus();
    QVariantList builtEfforts() const;
    QVariantList builtModes() const;
    QVariantList builtTextSizes() const;

    AppModel* app_ = nullptr;
    // Whether a session was selected at the last look: a selection that begins shows one.
    bool sessionShown_ = false;
    std::shared_ptr<LinkOpener> opener_;
    std::optional<bool> systemHasOnDeviceModel_;
    // The menus' rows as last announced.
    Menus menus_;
    ModelMenuList* modelMenu_;
};

} // namespace kestrune

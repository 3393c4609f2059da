#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

class WorkspaceAccessOps;

// The workspace access sheet: the allowed folders, and the choice of a folder in which a new session
// starts. Return chooses, Escape is "Not now". A pick the user cancels leaves the sheet as it was.
class WorkspaceAccessModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The app model (or any object that implements WorkspaceAccessOps).
    Q_PROPERTY(QObject* app READ app WRITE setApp NOTIFY appChanged)
    // The allowed folders, each as `ShownText` draws a path on one line.
    Q_PROPERTY(QStringList grantedPaths READ grantedPaths NOTIFY grantedPathsChanged)
    // The folder picker is up.
    Q_PROPERTY(bool picking READ picking NOTIFY pickingChanged)

  public:
    explicit WorkspaceAccessModel(QObject* parent = nullptr);
    ~WorkspaceAccessModel() override;

    QObject* app() const { return app_; }
    void setApp(QObject* app);
    QStringList grantedPaths() const;
    bool picking() const { return picking_; }

    // Shows the folder picker; a chosen folder is reported, a new session starts in it and the sheet
    // is done. A second call while the picker is up does nothing.
    Q_INVOKABLE void chooseFolder();
    // Hides the sheet and remembers not to offer it again.
    Q_INVOKABLE void notNow();

  signals:
    void appChanged();
    void grantedPathsChanged();
    void pickingChanged();
    // The sheet is done; its host closes it.
    void finished();

  private:
    void setOps(std::shared_ptr<WorkspaceAccessOps> ops);
    void setPicking(bool value);

    QPointer<QObject> app_;
    // Shared with a pick in flight, which finishes against the app even when the sheet is gone.
    std::shared_ptr<WorkspaceAccessOps> ops_;
    bool picking_ = false;
};

} // namespace kestrune

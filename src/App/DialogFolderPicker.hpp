#pragma once

#include "App/FolderPicker.hpp"

#include <QObject>
#include <QPointer>

class QQmlEngine;
class QWindow;

namespace kestrune {

class FolderDialogChoice;

// The folder picker of the running app: QtQuick.Dialogs' FolderDialog, which is the desktop portal's
// or the platform theme's own dialog where there is one, else Qt's, shown over `window`.
class DialogFolderPicker : public FolderPicker {
  public:
    DialogFolderPicker(QQmlEngine& engine, QWindow* window);

    void pickFolder(const QString& message, Done done) override;

  private:
    QPointer<QQmlEngine> engine_;
    QPointer<QWindow> window_;
};

// Hears one dialog's answer (its `accepted` or `rejected` signal) and passes it on once: the folder
// `FolderDialogChoice` tells.
class FolderDialogAnswer : public QObject {
    Q_OBJECT

  public:
    FolderDialogAnswer(QObject* dialog, FolderPicker::Done done);

  public slots:
    void accepted();
    void rejected();

  private:
    void finish(std::optional<std::string> path);

    QObject* dialog_;
    FolderDialogChoice* choice_;
    FolderPicker::Done done_;
};

} // namespace kestrune

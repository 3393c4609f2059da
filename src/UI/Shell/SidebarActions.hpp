#pragma once

#include "UI/Shell/SidebarRules/SidebarMenuRules.hpp"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

class SidebarModel;

// What the sidebar's rows, menus and header buttons do: each picks its sessions (the row alone, or
// the whole selection when the row is part of it) and calls one app operation.
class SidebarActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sidebar model owns its actions")
    // The footer's buttons while several rows are selected, as `selectionActions()` reads them;
    // announced again whenever the selection, the rows or the grouping change them.
    Q_PROPERTY(QVariantList selectionButtons READ selectionButtons NOTIFY selectionButtonsChanged FINAL)

  public:
    enum Action { Open, Rename, MakeInactive, Archive, Unarchive, Fork, Delete };
    Q_ENUM(Action)
    enum NewSessionAction { NewSessionIn, NewSessionAnywhere, OpenWorkspace, ChooseFolder };
    Q_ENUM(NewSessionAction)

    explicit SidebarActions(SidebarModel& model);

    Q_INVOKABLE QStringList actionTargetIds(const QString& sessionId) const;
    // The row's context menu: a list of {action, label, destructive, dividerBefore}.
    Q_INVOKABLE QVariantList rowMenu(const QString& sessionId) const;
    Q_INVOKABLE void triggerRowAction(const QString& sessionId, int action);
    // Swipes: delete (the selection the row is part of, else the row), archive or unarchive alike.
    Q_INVOKABLE void swipeDelete(const QString& sessionId);
    Q_INVOKABLE void swipeArchive(const QString& sessionId);
    // The row's own delete control, and the Delete command of the list.
    Q_INVOKABLE void deleteRow(const QString& sessionId);
    Q_INVOKABLE void deleteSelection();
    Q_INVOKABLE void openRow(const QString& sessionId);
    // The header's buttons while several rows are selected: a list of {action, symbol, tooltip}.
    Q_INVOKABLE QVariantList selectionActions() const;
    QVariantList selectionButtons() const { return selectionButtons_; }
    // Reads the buttons again (the model calls it as the selection, the rows or the grouping change).
    void refreshSelectionButtons();
    // Runs as a task of its own on the GUI thread, on the selection as it is then: rows selected
    // between the click and the task are included, and an emptied selection does nothing.
    Q_INVOKABLE void triggerSelectionAction(int action);
    // A workspace header: expand it and open its best session unless the shown one is in it.
    Q_INVOKABLE void activateWorkspace(const QString& path);
    // Empty: the app picks the folder.
    Q_INVOKABLE void newSession(const QString& path);
    // The open-workspace button's menu, built when it opens: a list of {action, label, path,
    // dividerBefore}, the path of a new session in the current workspace taken then.
    Q_INVOKABLE QVariantList newSessionMenu() const;
    Q_INVOKABLE void triggerNewSessionItem(int action, const QString& path);
    // The open-workspace button: the granted folders read again, then the workspace sheet.
    Q_INVOKABLE void openWorkspace();
    // "Choose folder…": asks for a folder; a chosen one is granted, named on the status line and a
    // session starts in it. A cancelled choice changes nothing.
    Q_INVOKABLE void chooseFolder();
    Q_INVOKABLE void openSettings();

  signals:
    void selectionButtonsChanged();

  private:
    void deleteSessions(const std::vector<std::string>& ids);
    void runSelectionAction(Action action);
    DashboardRow clickedRow(const std::string& sessionId) const;

    SidebarModel& model_;
    QVariantList selectionButtons_;
};

} // namespace kestrune

#pragma once

#include "UI/Shell/SidebarRules/SidebarMenuRules.hpp"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestrune {

class SidebarModel;

// What the sidebar's rows, menus and header buttons do: each picks its sessions (the row alone, or
// the whole selection when the row is part of it) and calls one app operation.
class SidebarActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sidebar model owns its actions")

  public:
    enum Action { Open, Rename, MakeInactive, Archive, Unarchive, Fork, Delete };
    Q_ENUM(Action)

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
    Q_INVOKABLE void triggerSelectionAction(int action);
    // A workspace header: expand it and open its best session unless the shown one is in it.
    Q_INVOKABLE void activateWorkspace(const QString& path);
    // Empty: the app picks the folder.
    Q_INVOKABLE void newSession(const QString& path);
    // "Choose folder…": asks for a folder, then starts a session there; a cancelled choice does
    // nothing.
    Q_INVOKABLE void chooseFolder();

    // Asks the user for a folder and answers with its path, or never when the user cancels. The
    // desktop's folder dialog unless a test puts its own.
    using FolderPicker = std::function<void(QObject* context, std::function<void(const QString&)> chosen)>;
    void setFolderPicker(FolderPicker picker) { pickFolder_ = std::move(picker); }

  private:
    void deleteSessions(const std::vector<std::string>& ids);
    DashboardRow clickedRow(const std::string& sessionId) const;

    SidebarModel& model_;
    FolderPicker pickFolder_;
};

} // namespace kestrune

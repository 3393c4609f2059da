#pragma once

#include "RichText/LinkOpening.hpp"
#include "UI/Shell/SidebarRules/SidebarMenuRules.hpp"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrune {

class SidebarModel;

// The context menus of a workspace section's header and of the current-workspace strip, and what
// their items do: a new session in the folder, opening the workspace, copying its "~" path to the
// clipboard, showing the folder in the file manager, collapsing the section.
class SidebarWorkspaceMenus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sidebar model owns its workspace menus")

  public:
    enum Action { NewSessionHere, OpenWorkspace, CopyPath, Reveal, ToggleCollapsed };
    Q_ENUM(Action)

    explicit SidebarWorkspaceMenus(SidebarModel& model);
    ~SidebarWorkspaceMenus() override;

    // Tests show folders through their own opener; the desktop's by default.
    void setOpener(LinkOpener* opener) { opener_ = opener; }

    // Each a list of {action, label, dividerBefore}.
    Q_INVOKABLE QVariantList sectionMenu(const QString& path) const;
    Q_INVOKABLE QVariantList currentWorkspaceMenu() const;
    Q_INVOKABLE void trigger(const QString& path, int action);
    // The strip's own button.
    Q_INVOKABLE void reveal(const QString& path);

  private:
    SidebarModel& model_;
    std::unique_ptr<LinkOpener> ownOpener_;
    LinkOpener* opener_;
};

} // namespace kestrune

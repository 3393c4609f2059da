/*
 * Builds the workspace menus as lists of plain maps that QML can read, and carries out the item
 * picked. The menu rules decide on the items, toList() converts them, and trigger() takes an
 * item's action number together with the folder's path. Sessions, workspaces and collapsing are
 * passed on to the model or its actions, while the clipboard and the link opener are used
 * directly.
 */
#include "UI/Shell/SidebarWorkspaceMenus.hpp"

#include "UI/Shared/Formatting/ShortForms.hpp"
#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"
#include "UI/Shell/SidebarActions.hpp"
#include "UI/Shell/SidebarModel.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QVariantMap>

namespace kestrune {

namespace {

QVariantList toList(const std::vector<SidebarRules::WorkspaceMenuItem>& items) {
    QVariantList list;
    for (const auto& item : items) {
        // The number must mean the same in trigger(), which casts an int to Action.
        list.append(QVariantMap{{"action", static_cast<int>(item.action)},
                                {"label", QString::fromStdString(item.label)},
                                {"dividerBefore", item.dividerBefore}});
    }
    return list;
}

// Emptied first, so no richer format of an earlier copy stays beside the text.
void copyToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

// opener_ points at what ownOpener_ holds, so ownOpener_ has to be declared first. An opener given
// to setOpener() is not owned and must outlive its use here.
SidebarWorkspaceMenus::SidebarWorkspaceMenus(SidebarModel& model)
    : model_(model), ownOpener_(std::make_unique<QtLinkOpener>()), opener_(ownOpener_.get()) {
    // Without this, the QML engine could take over an object that has no parent and
    // garbage-collect it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

SidebarWorkspaceMenus::~SidebarWorkspaceMenus() = default;

QVariantList SidebarWorkspaceMenus::sectionMenu(const QString& path) const {
    return toList(SidebarRules::workspaceSectionMenu(model_.workspaceShownCollapsed(path.toStdString()),
                                                     model_.viewState().searching()));
}

QVariantList SidebarWorkspaceMenus::currentWorkspaceMenu() const {
    return toList(SidebarRules::currentWorkspaceMenu());
}

void SidebarWorkspaceMenus::trigger(const QString& path, int action) {
    switch (static_cast<Action>(action)) {
    case NewSessionHere:
        model_.actions()->newSession(path);
        break;
    case OpenWorkspace:
        model_.actions()->activateWorkspace(path);
        break;
    case CopyPath:
        // The short form the header shows, "~" for the home folder.
        copyToClipboard(QString::fromStdString(abbreviatedPath(path.toStdString(), model_.home())));
        break;
    case Reveal:
        reveal(path);
        break;
    case ToggleCollapsed:
        // Sections are toggled by key: the folder /work/a becomes workspace:/work/a.
        model_.toggleSection(QStringLiteral("workspace:") + path);
        break;
    }
}

void SidebarWorkspaceMenus::reveal(const QString& path) {
    opener_->reveal(path.toStdString());
}

} // namespace kestrune

// The sidebar shows a workspace folder in the desktop's file manager (org.freedesktop.FileManager1
// on the session bus): the full path, from a section's menu and from the current-workspace strip;
// with no file manager on the bus, the folder's parent opens instead. Runs on a private bus
// (dbus-run-session).
#include "FileManagerOnTheBus.hpp"
#include "SidebarFake.hpp"

#include "UI/Shell/SidebarModel.hpp"
#include "UI/Shell/SidebarWorkspaceMenus.hpp"

#include <QDesktopServices>
#include <QtTest>

#include <memory>

using namespace kestrune;
using testkit::FileManagerOnTheBus;
using testkit::SidebarFake;

namespace {

// Stands in for the desktop: records every folder the program asks it to open.
class DesktopRecorder : public QObject {
    Q_OBJECT

  public:
    DesktopRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "record"); }
    ~DesktopRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

  public slots:
    void record(const QUrl& url) { opened.append(url); }
};

// The action of the item labelled `label`.
int menuAction(const QVariantList& items, const QString& label) {
    for (const QVariant& item : items) {
        if (item.toMap()["label"] == label) {
            return item.toMap()["action"].toInt();
        }
    }
    return -1;
}

} // namespace

class SidebarRevealTest : public QObject {
    Q_OBJECT

    SidebarFake fake;
    std::unique_ptr<SidebarModel> model;

  private slots:
    void init() {
        fake.rows.apply({DashboardRow{.id = "a", .title = "Fix it", .cwd = "/home/ana/src/app"}});
        model = std::make_unique<SidebarModel>();
        model->setHome("/home/ana");
        model->setOps(&fake);
        model->setGroupByWorkspace(true);
        fake.show("a");
    }

    void theFileManagerShowsTheFullPath() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
        FileManagerOnTheBus fileManager;
        QVERIFY(fileManager.registered());
        DesktopRecorder desktop;
        SidebarWorkspaceMenus& menus = *model->workspaceMenus();
        const QString path = QStringLiteral("/home/ana/src/app");
        menus.trigger(path, menuAction(menus.sectionMenu(path), "Show in File Manager"));
        menus.trigger(path, menuAction(menus.currentWorkspaceMenu(), "Open in File Manager"));
        menus.reveal(model->currentWorkspacePath());
        const QString file = QStringLiteral("file:///home/ana/src/app");
        QTRY_COMPARE(fileManager.shown(), (QStringList{file, file, file}));
        QTest::qWait(50);
        QVERIFY(desktop.opened.isEmpty());
    }

    void withoutAFileManagerTheParentFolderOpens() {
        DesktopRecorder desktop;
        SidebarWorkspaceMenus& menus = *model->workspaceMenus();
        menus.reveal(QStringLiteral("/home/ana/src/app"));
        QTRY_COMPARE(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("file:///home/ana/src"))});
    }
};

QTEST_MAIN(SidebarRevealTest)
#include "dbus_sidebarreveal.moc"

// The sidebar over 10,000 sessions in 500 folders switching between status and workspace grouping:
// the time from the switch to the next frame on screen (`frameSwapped`), 20 switches, against a
// plain ListView whose `section.property` switches between state and folder over the same rows
// sorted by folder. Needs a display (Xvfb with libgl1-mesa-dri): prints p50, p99 and max in ms.
#include "ShownPage.hpp"
#include "SidebarBenchSupport.hpp"

#include "../../tests/App/AppHarness.hpp"
#include "../../tests/App/SidebarFake.hpp"

#include "App/KestruneApp.hpp"
#include "UI/Shell/SidebarModel.hpp"
#include "UI/Shell/SidebarRules/SidebarRowRules.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardItemModel>

#include <functional>

using namespace kestrune;

namespace {

constexpr int switches = 20;
constexpr int warmUpSwitches = 2;

// Shows `page` and switches with `toggle` once a frame is on screen, timing each switch to the next
// frame.
Figures switchTimes(QGuiApplication& application, const char* page, QVariantMap properties,
                    const std::function<void(QObject* root)>& toggle) {
    QQuickView view;
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    QObject* root = showPage(view, component, page, properties);
    Figures figures;
    int frame = 0;
    int switched = -warmUpSwitches;
    bool pending = false;
    std::chrono::steady_clock::time_point start;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &application, [&] {
        if (pending) {
            if (switched >= 0) {
                figures.add(std::chrono::steady_clock::now() - start);
            }
            pending = false;
            if (++switched >= switches) {
                application.quit();
                return;
            }
        }
        // A few quiet frames between switches, the first ones warming up.
        if (++frame % 5 == 0) {
            start = std::chrono::steady_clock::now();
            toggle(root);
            pending = true;
        }
        view.update();
    });
    view.update();
    application.exec();
    return figures;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    testkit::AppHarness app;
    testkit::SidebarFake stand;
    const auto rows = generatedRows(10'000, 500);
    stand.rows.apply(rows);

    switchTimes(application, R"(
        import QtQuick
        import Kestrune.Shell
        Item {
            required property QtObject stand
            width: 340; height: 860
            DashboardSidebar { objectName: "sidebar"; anchors.fill: parent; app: parent.stand }
        })",
                {{QStringLiteral("stand"), QVariant::fromValue<QObject*>(&stand)}},
                [](QObject* root) {
                    auto* sidebar = root->findChild<QObject*>(QStringLiteral("sidebar"));
                    auto* model = sidebar->property("model").value<SidebarModel*>();
                    model->toggleGrouping();
                })
        .print("sidebar: switch grouping, to the next frame");

    // The same rows, sorted by folder, as a plain model.
    auto sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DashboardRow& a, const DashboardRow& b) { return a.cwd < b.cwd; });
    QStandardItemModel plain;
    plain.setItemRoleNames(
        {{Qt::UserRole + 1, "title"}, {Qt::UserRole + 2, "folder"}, {Qt::UserRole + 3, "stateName"}});
    for (const auto& row : sorted) {
        auto* item = new QStandardItem;
        item->setData(QString::fromStdString(row.title), Qt::UserRole + 1);
        item->setData(QString::fromStdString(SidebarRules::workspaceShortName(row.cwd)), Qt::UserRole + 2);
        item->setData(QString::fromStdString(std::string(SidebarRules::stateStyle(row.state).title)),
                      Qt::UserRole + 3);
        plain.appendRow(item);
    }
    switchTimes(application, R"(
        import QtQuick
        Item {
            required property var rows
            width: 340; height: 860
            ListView {
                objectName: "plainList"
                anchors.fill: parent
                model: parent.rows
                section.property: "stateName"
                section.delegate: Text { required property string section; text: section; height: 30 }
                delegate: Text { required property string title; text: title; height: 60 }
            }
        })",
                {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&plain)}},
                [](QObject* root) {
                    auto* list = root->findChild<QObject*>(QStringLiteral("plainList"));
                    QObject* section = list->property("section").value<QObject*>();
                    section->setProperty("property", section->property("property").toString() == "folder"
                                                         ? QStringLiteral("stateName")
                                                         : QStringLiteral("folder"));
                })
        .print("anchor: ListView section.property switch");
    return 0;
}

// Draws the sign-in and workspace access sheets over a stand-in app model, for the screenshots:
// OUT.png light|dark auth|auth-waiting|workspace|picker. "picker" is the workspace sheet under the
// app's folder dialog. "keys" shows the workspace sheet for real key presses and, once the sheet is
// done, prints the operations it called, one a line, and quits (OUT.png is not written).
#include "../App/AccessSheetsFake.hpp"
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/DialogFolderPicker.hpp"
#include "App/KestruneApp.hpp"
#include "App/SchemePalette.hpp"
#include "UI/Sheets/AuthSheetModel.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

using namespace kestrune;

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QByteArray state = argc == 4 ? QByteArray(argv[3]) : QByteArray();
    const bool auth = state == "auth" || state == "auth-waiting";
    const bool keys = state == "keys";
    if (!(auth || keys || state == "workspace" || state == "picker") ||
        (QByteArray(argv[2]) != "light" && QByteArray(argv[2]) != "dark")) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark auth|auth-waiting|workspace|picker|keys\n",
                     argv[0]);
        return 2;
    }
    testkit::AppHarness app;
    app.model->setAppearance(QByteArray(argv[2]) == "dark" ? Enums::Appearance::Dark
                                                           : Enums::Appearance::Light);
    testkit::AccessSheetsFake fake;
    fake.paths = {"/home/ada/code/atlas", "/home/ada/code/kestrune",
                  "/home/ada/projects/clients/northwind/quarterly-reporting/2026/pipelines/ingest-service"};

    QQuickView view;
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    component.setData(QByteArray("import QtQuick\nimport Kestrune.Sheets\n") +
                          (auth ? "AuthSheet { }" : "WorkspaceAccessSheet { }"),
                      QUrl(QStringLiteral("qrc:/showcase/AccessSheet.qml")));
    QObject* root = component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(&fake)}});
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    auto* sheet = qobject_cast<QQuickItem*>(root);
    if (auth) {
        auto* model = sheet->property("model").value<AuthSheetModel*>();
        model->setShowAdvanced(true);
        model->setApiKey(QStringLiteral("vez-0123456789"));
        if (state == "auth-waiting") {
            model->signIn();
        } else {
            model->signIn();
            fake.signIns[0]("The sign-in page did not answer within 10 minutes.");
        }
    }
    // The window follows the sheet's height, which settles once its wrapped texts are laid out.
    const auto fit = [&view, sheet, minimum = state == "picker" ? 720 : 0] {
        view.resize(int(sheet->implicitWidth()), std::max(int(sheet->implicitHeight()), minimum));
    };
    QObject::connect(sheet, &QQuickItem::implicitHeightChanged, &view, fit);
    fit();
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // As the program does for its windows: the folder dialog drawn by Qt follows the palette.
    applyScheme(view, app.model->colorScheme());
    view.show();
    if (keys) {
        view.setTitle(QStringLiteral("Access sheet keys"));
        sheet->forceActiveFocus();
        QObject::connect(sheet, SIGNAL(finished()), &application, SLOT(quit()));
        QTimer::singleShot(20000, &application, &QGuiApplication::quit);
        application.exec();
        for (const std::string& call : fake.calls) {
            std::printf("%s\n", call.c_str());
        }
        return 0;
    }
    DialogFolderPicker picker(*view.engine(), &view);
    if (state == "picker") {
        picker.pickFolder(QString::fromUtf8(AppModel::chooseWorkspaceMessage),
                          [](std::optional<std::string>) {});
    }
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]));
}

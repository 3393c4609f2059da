// Draws the composer with chips in each state (preparing, a thumbnail, symbols) above a session column
// with the drop overlay shown, for the screenshots: OUT.png light|dark.
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "UI/Session/Composer/AttachmentListModel.hpp"
#include "support/TempDir.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <fstream>

using namespace kestrune;

namespace {

// The drop overlay covers only the upper 330 pixels, and the composer's box starts 16 below that,
// at y 346. The box grows with the composer: its height is the implicit height plus 24, which
// leaves 12 above and 12 below.
const char* const page = R"(
    import QtQuick
    import QtQuick.Controls
    import Kestrune.Shared
    import Kestrune.Session
    Item {
        id: page
        width: 720
        height: 560
        AmbientBackground { anchors.fill: parent }
        Item {
            id: column
            width: parent.width
            height: 330
            Label {
                x: 32; y: 32; width: parent.width - 64
                text: "The session column: cards would stand here while a drag hovers over it."
                wrapMode: Text.Wrap
                color: Theme.secondary
                font: Theme.body
            }
            FileDropOverlay { anchors.fill: parent }
        }
        Rectangle {
            x: 24; y: column.height + 16
            width: parent.width - 48
            height: composer.implicitHeight + 24
            radius: 18
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, Theme.dark ? 0.06 : 0.04)
            border.color: Theme.fieldBorder
            Composer {
                id: composer
                objectName: "composer"
                x: 14; y: 12
                width: parent.width - 28
                text: "Here is the failing screen and the report.\nWhat changed?"
            }
        }
    }
)";

// Paints a picture in code and returns it as PNG bytes, which main uses twice: as the dropped file
// and as the pasted image.
QByteArray photo() {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 480);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(240, 180, 120));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(40, 90, 60));
    painter.setPen(Qt::NoPen);
    // The centre lies 40 below the bottom edge, so only the top of the ellipse shows, a hill from
    // y 320 down to 480.
    painter.drawEllipse(QPoint(200, 520), 360, 200);
    // Painting has to end before the image is read by the writer.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // The argument count is tested first, so argv[2] is only read when it exists.
    if (argc != 3 || (QByteArray(argv[2]) != "light" && QByteArray(argv[2]) != "dark")) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark\n", argv[0]);
        return 2;
    }
    testkit::AppHarness app;
    app.model->setAppearance(QByteArray(argv[2]) == "dark" ? Enums::Appearance::Dark
                                                           : Enums::Appearance::Light);
    // Work given to these executors waits until runPending is called, which lets this program
    // choose which chips finish and which stay in preparation.
    auto main = std::make_shared<ManualExecutor>();
    auto workers = std::make_shared<ManualExecutor>();

    // Holds the dropped files until main returns, so they are still there while the attachments
    // are read and drawn.
    testkit::TempDir files;
    const QByteArray picture = photo();
    // Each of these temporary streams closes at the end of its statement, so the contents are on
    // disk before the drop refers to them.
    std::ofstream(files.path() / "login-screen.png", std::ios::binary)
        .write(picture.constData(), picture.size());
    std::ofstream(files.path() / "crash-report.pdf") << "%PDF-1.4";
    std::ofstream(files.path() / "build.log") << "log";

    QQuickView view;
    addViewModules(*view.engine());
    // Kept in a variable as well as handed to the services, because the clock is moved forward by
    // hand further down.
    auto clock = std::make_shared<VirtualClock>();
    // Attached before the page is created, so the composer finds the hand-run executors and clock
    // in place from the start.
    ViewServices::attach(*view.engine(), {main, workers}, clock,
                         ZoriPaths(app.home.root() / "zori", app.home.root() / "support"));
    QQmlComponent component(view.engine());
    component.setData(page, QUrl(QStringLiteral("qrc:/showcase/ComposerPage.qml")));
    QObject* root = component.create();
    if (!root) {
        for (const QQmlError& error : component.errors()) {
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        }
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.setResizeMode(QQuickView::SizeViewToRootObject);

    auto* composer = root->findChild<QObject*>(QStringLiteral("composer"));
    auto* attachments = composer->property("attachments").value<AttachmentListModel*>();
    // One picture and two other files, so the row gets both a thumbnail and symbols.
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(QString::fromStdString((files.path() / "login-screen.png").string())),
                  QUrl::fromLocalFile(QString::fromStdString((files.path() / "crash-report.pdf").string())),
                  QUrl::fromLocalFile(QString::fromStdString((files.path() / "build.log").string()))});
    attachments->acceptDeskDrop(drop);
    // Finished work on one executor may queue more on the other, so rounds go on until neither has
    // run anything. The three dropped files are thus settled before the paste.
    while (workers->runPending() + main->runPending() > 0) {
    }
    // A pasted picture still preparing (well after the drop, which it would otherwise repeat).
    clock->advance(std::chrono::seconds(1));
    RawCapture pasted;
    pasted.pngData = picture;
    // Neither executor is run again in this function after this call, which is what holds the
    // pasted picture in its preparing state for the screenshot. Draining them here would turn it
    // into a second finished thumbnail.
    attachments->acceptFieldContent(pasted);

    view.show();
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]));
}

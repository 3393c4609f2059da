// Draws the picture views in one scene and saves a picture, for the screenshots (not part of the
// product): kestrune-media-showcase OUT.png light|dark SCENE, SCENE one of
//   inline            a picture, a web picture waiting for its click, one loading, one that failed,
//                     and SVG source;
//   lightbox-picture  the lightbox on a picture, zoomed in and moved;
//   lightbox-svg      the lightbox on SVG source;
//   lightbox-failed   the lightbox after a save into a read-only folder.
// With OUT.png "-" and SCENE "keys" it waits for real input instead (tests/App/media-keys.sh): the
// lightbox is open on a picture; it prints each new zoom and "closed" when the lightbox closes, then ends.
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "Support/Executor.hpp"
#include "UI/Shared/MediaPreview/MediaLightboxModel.hpp"
#include "UI/Shared/MediaPreview/MediaServices.hpp"
#include "support/FakeHttpServer.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>

using namespace kestrune;

namespace {

const char* const page = R"(
    import QtQuick
    import Kestrune.Shared
    Item {
        id: page
        required property string scene
        required property string picture
        required property string loading
        width: 900
        height: 760
        AmbientBackground { anchors.fill: parent }
        Flow {
            visible: page.scene === "inline"
            x: 24; y: 24; width: page.width - 48
            spacing: 16
            MarkdownImageBlock { width: 410; text: "Build times"; url: page.picture }
            MarkdownImageBlock { width: 410; text: "Architecture"; url: '<svg xmlns="http://www.w3.org/2000/svg"/>' }
            MarkdownImageBlock { width: 410; text: ""; url: "https://images.example.com/chart.png" }
            MarkdownImageBlock { id: loadingBlock; width: 410; text: "Latency"; url: page.loading }
            MarkdownImageBlock { width: 410; text: "Screenshot"; url: "/nowhere/screenshot.png" }
        }
        Timer {
            running: page.scene === "inline"
            interval: 100
            onTriggered: loadingBlock.loader.load()
        }
        MediaLightbox {
            id: lightbox
            objectName: "lightbox"
            visible: page.scene.startsWith("lightbox") || page.scene === "keys"
        }
    }
)";

// A chart-like picture: a gradient with bars.
QImage chart() {
    QImage image(800, 450, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 800, 450);
    gradient.setColorAt(0, QColor("#1f3b73"));
    gradient.setColorAt(1, QColor("#5aa9e6"));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    const int heights[] = {120, 220, 170, 300, 260, 360};
    for (int i = 0; i < 6; ++i) {
        painter.setBrush(QColor::fromHsv(30 + i * 25, 160, 250));
        painter.drawRoundedRect(QRectF(60 + i * 120, 420 - heights[i], 80, heights[i]), 8, 8);
    }
    return image;
}

QString dataURI(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.png|- light|dark SCENE\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromUtf8(argv[1]);
    const bool dark = QString::fromUtf8(argv[2]) == "dark";
    const QString scene = QString::fromUtf8(argv[3]);
    testkit::AppHarness app;
    app.model->setAppearance(dark ? Enums::Appearance::Dark : Enums::Appearance::Light);

    // A server that never answers, so the loading row stays.
    testkit::FakeHttpServer server;
    auto never = std::make_shared<testkit::FakeGate>();
    auto held = testkit::FakeReply::withBody(200, "");
    held.hold = never;
    server.enqueue(held);

    QQuickView view;
    view.setTitle("Media showcase");
    addViewModules(*view.engine());
    auto workers = std::make_shared<ThreadPoolExecutor>(2);
    MediaServices::attach(*view.engine(), {std::make_shared<QtMainExecutor>(view.engine()), workers},
                          makeCurlHttpClient());
    QQmlComponent component(view.engine());
    component.setData(page, QUrl(QStringLiteral("qrc:/showcase/Media.qml")));
    const QImage picture = chart();
    QObject* root = component.createWithInitialProperties(
        {{"scene", scene},
         {"picture", dataURI(picture)},
         {"loading", QString::fromStdString(server.baseUrl() + "/latency.png")}});
    if (!root) {
        for (const QQmlError& error : component.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.show();

    auto* lightbox = root->findChild<QObject*>("lightbox");
    auto* model = lightbox->property("model").value<MediaLightboxModel*>();
    if (scene == "lightbox-svg") {
        lightbox->setProperty("item", QVariant::fromValue(MediaItem::svg("<svg/>", "Architecture")));
    } else if (scene.startsWith("lightbox") || scene == "keys") {
        lightbox->setProperty("item", QVariant::fromValue(MediaItem::image(picture, "Build times")));
    }
    if (scene == "lightbox-picture") {
        model->pinchChanged(1.6);
        model->pinchEnded();
        model->dragChanged(-60, 30);
        model->dragEnded();
    }
    if (scene == "lightbox-failed")
        model->save(QUrl::fromLocalFile("/proc/build-times.png"));
    if (scene == "keys") {
        QString last = model->zoomText();
        QObject::connect(model, &MediaLightboxModel::zoomChanged, [&] {
            if (model->zoomText() != last) {
                last = model->zoomText();
                std::printf("%s\n", qPrintable(last));
                std::fflush(stdout);
            }
        });
        QObject::connect(lightbox, SIGNAL(closeRequested()), &application, SLOT(quit()));
        QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { std::printf("closed\n"); });
        const int status = application.exec();
        never->release();
        return status;
    }
    const int status = testkit::saveWhenDrawn(application, view, out, 2000);
    never->release();
    return status;
}

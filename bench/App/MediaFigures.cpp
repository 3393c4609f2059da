// Figures of the picture views, on the real QML views in an offscreen window:
//   stall     the longest GUI-thread stall while a 40 MB PNG file loads into an inline picture and
//             shows, against an idle event loop watched as long;
//   lightbox  lightbox opened on a 24-megapixel JPEG file until its picture is shown, against
//             QImageReader::read of the same file alone;
//   memory    resident memory after 20 inline pictures (1600x1200 each) are shown, against their
//             decoded bytes (run it with QT_QUICK_BACKEND=software).
//   MediaFigures stall|lightbox|memory
#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "Figures.hpp"
#include "Support/Executor.hpp"
#include "UI/Shared/MediaPreview/MediaImageLoader.hpp"
#include "UI/Shared/MediaPreview/MediaItem.hpp"
#include "UI/Shared/MediaPreview/MediaLightboxModel.hpp"
#include "UI/Shared/MediaPreview/MediaServices.hpp"
#include "UI/Shared/MediaPreview/PictureReading.hpp"
#include "support/TempDir.hpp"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

// Noise, so the PNG stays about as large as its pixels.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_RGB888);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        // Scan lines of a QImage are padded to a multiple of four bytes, so filling whole 32-bit
        // words covers the row: 3700 pixels take 11,100 bytes, which is 2,775 words.
        random->fillRange(line, image.bytesPerLine() / 4);
    }
    return image;
}

QString write(const QImage& image, const std::filesystem::path& path, const char* format, int quality) {
    QImageWriter writer(QString::fromStdString(path.string()), format);
    writer.setQuality(quality);
    writer.setCompression(0);
    writer.write(image);
    return QString::fromStdString(path.string());
}

// Spins the event loop until `done`, timing the longest gap between two turns of a 1 ms timer.
double longestStallMs(const std::function<bool()>& done, int atLeastMs = 0) {
    // `clock` restarts at every timer turn, while `total` runs through and only serves
    // `atLeastMs`.
    QElapsedTimer clock;
    QElapsedTimer total;
    qint64 longest = 0;
    QTimer timer;
    timer.setInterval(1);
    // `restart()` returns the milliseconds since the previous turn. Work that holds this thread
    // delays the timeout, so the delay shows up as a long gap; `clock` therefore has to be running
    // before the timer starts.
    QObject::connect(&timer, &QTimer::timeout, [&] { longest = std::max(longest, clock.restart()); });
    clock.start();
    total.start();
    timer.start();
    // Both conditions must be met to stop. With a `done` that is true from the start this becomes
    // a plain wait of `atLeastMs`, which callers use for the idle baseline and for letting memory
    // settle.
    while (!done() || total.elapsed() < atLeastMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(longest);
}

// Runs the event loop until `done`, sleeping between checks: a loop that spins would take a core
// from the workers it waits for.
void waitUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    // The condition is tested on this thread about every 2 ms, so a time taken around this
    // function can run that much past the real moment.
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(2);
    // Tested once up front, so a condition that already holds costs no turn of the loop.
    if (!done())
        loop.exec();
}

// One QML window with its engine and worker pool. Members are destroyed in reverse order, so the
// window and its items go before the engine that created them; keep `engine` declared first.
struct Scene {
    QQmlEngine engine;
    std::shared_ptr<ThreadPoolExecutor> workers = std::make_shared<ThreadPoolExecutor>(4);
    std::unique_ptr<QQuickWindow> window;

    explicit Scene(const QByteArray& qml) {
        addViewModules(engine);
        // The modules and services are set on the engine before the component creates any item.
        // Results come back through an executor tied to the engine, while four pool threads do the
        // work.
        MediaServices::attach(engine, {std::make_shared<QtMainExecutor>(&engine), workers},
                              makeCurlHttpClient());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kestrune.Shared\n" + qml, QUrl());
        // The cast leaves `window` null both when creation fails and when the root is not a
        // window, so callers test it before using `named` or `shown`.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window)
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    }

    // The items named `name`, through the visual tree (a Repeater's items are not QObject children).
    QList<QQuickItem*> named(const char* name) const {
        QList<QQuickItem*> found;
        // Depth first, parent before children. It needs a non-null `window`.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String(name))
                found << item;
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return found;
    }

    // True once every Image named `name` has its picture.
    bool shown(const char* name) const {
        const auto images = named(name);
        // Without this an empty list would pass the loop below, and a wait would end before the
        // items had been created.
        if (images.isEmpty())
            return false;
        for (QQuickItem* image : images) {
            // In QML's Image, status 1 is Ready. One hidden or unfinished item makes the whole
            // answer false.
            if (!image->isVisible() || image->property("status").toInt() != 1)
                return false;
        }
        return true;
    }
};

int stallFigures() {
    testkit::TempDir dir;
    // 3700 x 3700 pixels of three bytes come to about 41 MB before encoding.
    const QString file = write(noise({3700, 3700}), dir / "large.png", "png", 100);
    std::printf("PNG file: %.1f MB\n", double(std::filesystem::file_size(dir / "large.png")) / 1e6);
    Scene scene("Window { width: 900; height: 700; visible: true\n"
                "  property alias block: block\n"
                "  MarkdownImageBlock { id: block; width: 860; text: 'large'; url: '' } }");
    if (!scene.window)
        return 1;
    QElapsedTimer took;
    took.start();
    // The block starts with an empty url, so the window is built before the clock starts and only
    // the picture's load is timed.
    scene.window->property("block").value<QObject*>()->setProperty("url", file);
    const double loading = longestStallMs([&] { return scene.shown("picture"); });
    const qint64 loadMs = took.elapsed();
    // The same loop runs for as long as the load took, giving the gaps that this machine's timer
    // shows with no picture loading.
    const double idle = longestStallMs([] { return true; }, int(loadMs));
    std::printf("load and show: %lld ms; longest GUI-thread stall %.0f ms (idle loop as long: %.0f ms)\n",
                static_cast<long long>(loadMs), loading, idle);
    return 0;
}

int lightboxFigures() {
    testkit::TempDir dir;
    const QString file = write(noise({6000, 4000}), dir / "photo.jpg", "jpeg", 90);
    std::vector<Stopwatch::duration> reads;
    for (int i = 0; i < 5; ++i) {
        const auto start = Stopwatch::now();
        QImageReader reader(file);
        // The limit is in megabytes and holds for the whole process. At four bytes a pixel, 6000 x
        // 4000 needs about 92 MB.
        QImageReader::setAllocationLimit(512);
        const QImage image = reader.read();
        reads.push_back(Stopwatch::now() - start);
        if (image.isNull())
            return 1;
    }
    std::vector<Stopwatch::duration> fileReads;
    for (int i = 0; i < 5; ++i) {
        const auto start = Stopwatch::now();
        if (!readPictureFile(dir / "photo.jpg"))
            return 1;
        fileReads.push_back(Stopwatch::now() - start);
    }
    Scene scene("Window { width: 1200; height: 900; visible: true\n"
                "  property alias lightbox: box\n"
                "  MediaLightbox { id: box } }");
    if (!scene.window)
        return 1;
    auto* lightbox = scene.window->property("lightbox").value<QObject*>();
    auto* model = lightbox->property("model").value<MediaLightboxModel*>();
    // Both lists count from the same start: `decoded` stops when the model reports Ready, `opens`
    // when the visible item has the picture too, so an entry in `opens` is never the smaller.
    std::vector<Stopwatch::duration> decoded;
    std::vector<Stopwatch::duration> opens;
    for (int i = 0; i < 5; ++i) {
        // A copy under another name each time, so no open finds the picture in the cache.
        const auto copy = dir / ("photo" + std::to_string(i) + ".jpg");
        std::filesystem::copy_file(dir / "photo.jpg", copy);
        lightbox->setProperty(
            "item", QVariant::fromValue(
                        MediaItem::url(QUrl::fromLocalFile(QString::fromStdString(copy.string())), "photo")));
        const auto start = Stopwatch::now();
        waitUntil([&] { return model->picture()->status() == MediaImageLoader::Status::Ready; });
        decoded.push_back(Stopwatch::now() - start);
        waitUntil([&] { return scene.shown("lightboxPicture"); });
        opens.push_back(Stopwatch::now() - start);
    }
    std::printf("24-megapixel JPEG: lightbox open to picture p50 %.0f ms, max %.0f ms (read and decoded: p50 "
                "%.0f ms); "
                "QImageReader::read alone p50 %.0f ms, readPictureFile alone p50 %.0f ms\n",
                percentileMilliseconds(opens, 0.5), percentileMilliseconds(opens, 1),
                percentileMilliseconds(decoded, 0.5), percentileMilliseconds(reads, 0.5),
                percentileMilliseconds(fileReads, 0.5));
    return 0;
}

int memoryFigures() {
    testkit::TempDir dir;
    QStringList files;
    qint64 decoded = 0;
    for (int i = 0; i < 20; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        // Hues run from 0 to 342 in steps of 18, so no two files hold the same colour.
        image.fill(QColor::fromHsv(i * 18, 200, 220));
        files << write(image, dir / ("p" + std::to_string(i) + ".png"), "png", 100);
        // Each picture adds 1600 x 1200 x 4 = 7,680,000 bytes; twenty make about 146.5 MB in the
        // units printed below.
        decoded += image.sizeInBytes();
    }
    // A Repeater creates all its delegates, including those scrolled out of view, so all twenty
    // pictures load.
    Scene scene("Window { width: 900; height: 800; visible: true\n"
                "  property alias column: column\n"
                "  Flickable { anchors.fill: parent; contentHeight: column.height\n"
                "    Column { id: column; width: 860\n"
                "      property var sources: []\n"
                "      Repeater { model: column.sources\n"
                "        MarkdownImageBlock { required property string modelData\n"
                "          width: 860; text: ''; url: modelData } } } } }");
    if (!scene.window)
        return 1;
    // Lets the empty window finish starting, so its own memory falls into `before`.
    longestStallMs([] { return true; }, 300);
    const long before = residentKiB();
    scene.window->property("column").value<QObject*>()->setProperty("sources", files);
    // The count is checked as well, since `shown` alone would be satisfied by fewer items that
    // happen to be ready.
    longestStallMs([&] { return scene.named("picture").size() == 20 && scene.shown("picture"); });
    longestStallMs([] { return true; }, 300);
    const long after = residentKiB();
    std::printf("20 pictures of 1600x1200: resident memory +%.1f MB, decoded bytes %.1f MB\n",
                double(after - before) / 1024, double(decoded) / (1024 * 1024));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // Each run does one mode, so the memory figure carries nothing over from the other two.
    const std::string mode = argc > 1 ? argv[1] : "stall";
    if (mode == "stall")
        return stallFigures();
    if (mode == "lightbox")
        return lightboxFigures();
    if (mode == "memory")
        return memoryFigures();
    std::fprintf(stderr, "usage: %s stall|lightbox|memory\n", argv[0]);
    return 2;
}

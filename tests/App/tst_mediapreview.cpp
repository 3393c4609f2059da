// Pictures in the views: where a source is read from, loads off the GUI thread with bounded reads,
// web pictures only after their click, late results dropped, the lightbox's zoom, and saves that say
// when they fail.
#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "AppTestRegistry.hpp"
#include "ScriptedWebPage.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"
#include "UI/Shared/MediaPreview/LightboxZoom.hpp"
#include "UI/Shared/MediaPreview/MediaImageLoader.hpp"
#include "UI/Shared/MediaPreview/MediaLightboxModel.hpp"
#include "UI/Shared/MediaPreview/MediaSaving.hpp"
#include "UI/Shared/MediaPreview/MediaServices.hpp"
#include "UI/Shared/MediaPreview/PictureCache.hpp"
#include "UI/Shared/MediaPreview/PictureShaping.hpp"
#include "UI/Shared/MediaPreview/PictureSource.hpp"
#include "UI/Shared/MediaPreview/WebRenderer.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/FileAccessChecks.hpp"
#include "support/TempDir.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QtTest>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <mutex>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// The picture is encoded in memory, so the same bytes can go into a file, a data URI or an HTTP
// reply. RGB32 has no alpha and PNG loses nothing, so a pixel read back later can be compared with
// the fill colour exactly.
QByteArray png(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into bytes, which it only borrows. It is declared after the array
    // and so goes first.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// The copy goes by length, not up to a terminator, so the zero bytes inside a PNG survive the
// change of type.
std::string text(const QByteArray& bytes) {
    return bytes.toStdString();
}

// Worker threads that take no work until released: whatever a view finishes before the release was
// done on the GUI thread.
class HeldWorkers : public Executor {
  public:
    // The flag and the queue are read under one lock, so work cannot slip into held_ after
    // release() has emptied it and then wait there for good. Work posted before the release keeps
    // its order; work posted later goes straight to the pool.
    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        if (released_)
            pool_.post(std::move(work));
        else
            held_.push_back(std::move(work));
    }
    // The lock is held from setting the flag to clearing the queue. A post() on another thread
    // therefore comes either before, and is handed over in this loop, or after, and goes to the
    // pool behind the held work.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        for (std::function<void()>& work : held_)
            pool_.post(std::move(work));
        held_.clear();
    }

  private:
    // Guards released_ and held_, which are touched by whichever threads post and by the one that
    // releases.
    std::mutex mutex_;
    bool released_ = false;
    std::vector<std::function<void()>> held_;
    // Declared last, so it is destroyed first, while the queue and the mutex still exist.
    ThreadPoolExecutor pool_{2};
};

// A QML engine whose picture views decode on real worker threads and fetch with libcurl.
struct Views {
    // Loaders come from this engine, so the tests declare them after their Views and they are
    // destroyed before it.
    QQmlEngine engine;
    std::shared_ptr<Executor> workers;

    // A test that must control when decoding starts passes its own executor, such as HeldWorkers.
    // The others get real threads at once.
    explicit Views(std::shared_ptr<Executor> pool = std::make_shared<ThreadPoolExecutor>(2))
        : workers(std::move(pool)) {
        addViewModules(engine);
        // The services are attached to the engine before a view is created from it. Work goes to
        // the workers, and results come back through the executor built on the engine, so a test
        // must let the event loop run before it can see them.
        MediaServices::attach(engine, {std::make_shared<QtMainExecutor>(&engine), workers},
                              makeCurlHttpClient());
    }

    // Creates one QML object from a one-line document, so type must be a name that the import of
    // Kestrune.Shared provides. If creation fails, the errors are logged and the null pointer
    // passes through the cast to the caller, which then owns nothing.
    template <class T> std::unique_ptr<T> make(const char* type) {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import Kestrune.Shared\n") + type + " {}", QUrl());
        std::unique_ptr<QObject> object(component.create());
        if (!object)
            qWarning() << component.errors();
        return std::unique_ptr<T>(qobject_cast<T*>(object.release()));
    }
    std::unique_ptr<MediaImageLoader> loader() { return make<MediaImageLoader>("MediaImageLoader"); }
};

using Status = MediaImageLoader::Status;

// Walks the visual children depth first and adds a match before looking below it, so matches
// nested in matches are found too. The starting item's own name is not compared. Tests that index
// into the result rely on this order.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name)
            found.append(child);
        collect(child, name, found);
    }
}

// Items of the visual tree (a Repeater's delegates are not QObject children of the view).
QList<QQuickItem*> named(QQuickItem* root, const char* name) {
    QList<QQuickItem*> found;
    collect(root, QString::fromLatin1(name), found);
    return found;
}

// Ready and Failed are where a load ends; None, AwaitingClick and Loading are not. Waiting for
// either end and comparing afterwards lets a wrong outcome fail at once instead of running into
// the timeout.
bool settled(const MediaImageLoader& loader) {
    return loader.status() == Status::Ready || loader.status() == Status::Failed;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for its
// namesake: that test runs once per row and reads the columns with QFETCH. The class has no
// fields, so each test builds its own engine, server and folder.
class MediaPreviewTest : public QObject {
    Q_OBJECT

  private slots:
    void markdownImageOpensInItsLightbox();
    void idleWindowDrawsNoFrame_data();
    void idleWindowDrawsNoFrame();
    void svgFenceIsAMediaCard_data();
    void svgFenceIsAMediaCard();
    void spinnersDrawAFewFramesASecond_data();
    void spinnersDrawAFewFramesASecond();
    void sourcesAreSortedBeforeAnythingIsRead_data();
    void sourcesAreSortedBeforeAnythingIsRead();
    void zoomAndPan_data();
    void zoomAndPan();
    void cacheIsBoundedByDecodedBytes();
    void localSourcesLoadOffTheGuiThread_data();
    void localSourcesLoadOffTheGuiThread();
    void webPictureWaitsForItsClick();
    void failedDownloadsShowTheFailedRow_data();
    void failedDownloadsShowTheFailedRow();
    void sourceChangedMidLoadNeverShowsTheOldPicture();
    void downloadStopsWhenTheViewGoes();
    void proposedFileNames_data();
    void proposedFileNames();
    void saveIntoReadOnlyFolderSaysSoInOneLine();
    void lightboxSaveAndCancel();
    void diagramSaveProposesItsNameInThePicturesFolder();
    void lightboxDropsAPictureOfTheItemBefore();
    void pictureRequestsAreParsed_data();
    void pictureRequestsAreParsed();
    void picturesAreShapedForTheirView_data();
    void picturesAreShapedForTheirView();
};

void MediaPreviewTest::sourcesAreSortedBeforeAnythingIsRead_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("kind");
    // Holds the expected path in the file rows and the expected host in the web rows. It is empty
    // in the other rows, where it is not compared.
    QTest::addColumn<QString>("where");
    using Kind = PictureSource::Kind;
    const QString home = QDir::homePath();
    QTest::newRow("data URI") << "data:image/png;base64,AAAA" << int(Kind::dataURI) << "";
    QTest::newRow("absolute path") << "/tmp/a b.png" << int(Kind::file) << "/tmp/a b.png";
    // The expectation is built from the home folder of whoever runs the test, so the row does not
    // depend on the machine.
    QTest::newRow("home path") << "~/shots/x.png" << int(Kind::file) << home + "/shots/x.png";
    // A file URL is percent-decoded, so %20 becomes a space, while the plain path two rows up
    // already holds its space and is taken as it is.
    QTest::newRow("file URL") << "file:///tmp/x%20y.png" << int(Kind::file) << "/tmp/x y.png";
    // The host stands alone: the path and the query are left out here, and the port 8080 in the
    // next row.
    QTest::newRow("https") << "https://cdn.example.com/a.png?q=1" << int(Kind::web) << "cdn.example.com";
    QTest::newRow("http on the loopback") << "http://127.0.0.1:8080/a.png" << int(Kind::web) << "127.0.0.1";
    // A relative source has no folder it could be resolved against, so all three spellings are
    // refused rather than read from the working directory.
    QTest::newRow("relative path") << "images/x.png" << int(Kind::refused) << "";
    QTest::newRow("bare name") << "x.png" << int(Kind::refused) << "";
    QTest::newRow("dot path") << "./x.png" << int(Kind::refused) << "";
    QTest::newRow("ftp") << "ftp://example.com/x.png" << int(Kind::refused) << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << int(Kind::refused) << "";
    // The scheme alone is not enough: with three slashes the host is empty, so there would be no
    // name to put on the load button.
    QTest::newRow("web address without host") << "http:///x.png" << int(Kind::refused) << "";
}

void MediaPreviewTest::sourcesAreSortedBeforeAnythingIsRead() {
    QFETCH(QString, source);
    QFETCH(int, kind);
    QFETCH(QString, where);
    const PictureSource sorted = pictureSource(source.toStdString());
    // The table carries the enum as an int, which QFETCH can handle without registering the type.
    // The sorted kind is converted the same way for the comparison.
    QCOMPARE(int(sorted.kind), kind);
    if (sorted.kind == PictureSource::Kind::file)
        QCOMPARE(QString::fromStdString(sorted.path.string()), where);
    if (sorted.kind == PictureSource::Kind::web)
        QCOMPARE(QString::fromStdString(sorted.host), where);
}

// Each step: "pinch M" (a pinch at magnification M, then its end), "drag X Y" (a drag, then its end),
// "wheel N", "double", "reset".
void MediaPreviewTest::zoomAndPan_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a twentieth stops at 25 %") << QStringList{"pinch 0.05"} << 0.25 << QPointF() << "25%";
    QTest::newRow("twenty times stops at 800 %") << QStringList{"pinch 20"} << 8.0 << QPointF() << "800%";
    // The toggle goes by the current scale. At 1.03 it raises the scale to 2.0 and keeps the
    // offset of 30, -40; at 1.1, in the next row, it returns to 1.0 and clears the offset.
    QTest::newRow("103 % is not zoomed in: double tap goes to 200 % in place")
        << QStringList{"pinch 1.03", "drag 30 -40", "double"} << 2.0 << QPointF(30, -40) << "200%";
    QTest::newRow("110 % is: double tap goes back to 100 % at the centre")
        << QStringList{"pinch 1.1", "drag 30 -40", "double"} << 1.0 << QPointF() << "100%";
    QTest::newRow("double tap twice") << QStringList{"double", "double"} << 1.0 << QPointF() << "100%";
    QTest::newRow("double tap when zoomed out goes to 200 %")
        << QStringList{"pinch 0.5", "double"} << 2.0 << QPointF() << "200%";
    // Offsets add up across drags: 10 + 20 gives 30, and 5 - 15 gives -10.
    QTest::newRow("a second drag continues from the first")
        << QStringList{"drag 10 5", "drag 20 -15"} << 1.0 << QPointF(30, -10) << "100%";
    // A new pinch multiplies the scale the last one left, so 2 times 1.5 gives 3. Were the
    // magnification taken as the scale itself, the result would be 1.5.
    QTest::newRow("a second pinch continues from the first")
        << QStringList{"pinch 2", "pinch 1.5"} << 3.0 << QPointF() << "300%";
    QTest::newRow("reset") << QStringList{"pinch 3", "drag 50 50", "reset"} << 1.0 << QPointF() << "100%";
    QTest::newRow("250 %") << QStringList{"pinch 2.5"} << 2.5 << QPointF() << "250%";
    // Two notches in and one out leave a net of one notch, which is 1.25.
    QTest::newRow("Ctrl+wheel in and out")
        << QStringList{"wheel 2", "wheel -1"} << 1.25 << QPointF() << "125%";
    QTest::newRow("Ctrl+wheel stops at 800 %") << QStringList{"wheel 40"} << 8.0 << QPointF() << "800%";
}

void MediaPreviewTest::zoomAndPan() {
    QFETCH(QStringList, steps);
    QFETCH(double, scale);
    QFETCH(QPointF, offset);
    QFETCH(QString, shown);
    // Zooming is state of the model alone, so it can be created directly here, without an engine
    // or media services.
    MediaLightboxModel model;
    for (const QString& step : steps) {
        const QStringList words = step.split(' ');
        if (words[0] == "pinch") {
            // A pinch reports its growing magnification before it ends.
            model.pinchChanged(1 + (words[1].toDouble() - 1) / 2);
            // Each report is the whole magnification since the pinch began, so it replaces the one
            // before. For "pinch 3" the reports are 2 and then 3; multiplying them would end at 6
            // instead of 3.
            model.pinchChanged(words[1].toDouble());
            model.pinchEnded();
        } else if (words[0] == "drag") {
            // A drag also reports its distance from its start: "drag 30 -40" gives 15, -20 and
            // then 30, -40. Adding the reports up would end at 45, -60.
            model.dragChanged(words[1].toDouble() / 2, words[2].toDouble() / 2);
            model.dragChanged(words[1].toDouble(), words[2].toDouble());
            model.dragEnded();
        } else if (words[0] == "wheel") {
            model.wheelZoom(words[1].toDouble());
        } else if (words[0] == "double") {
            model.toggleZoom();
        } else if (words[0] == "reset") {
            model.resetZoom();
        }
    }
    // QCOMPARE allows doubles a tiny relative difference, so products of magnifications need not
    // match to the last bit.
    QCOMPARE(model.scale(), scale);
    QCOMPARE(QPointF(model.offsetX(), model.offsetY()), offset);
    QCOMPARE(model.zoomText(), shown);
}

void MediaPreviewTest::cacheIsBoundedByDecodedBytes() {
    QImage image(100, 100, QImage::Format_ARGB32); // 40,000 bytes
    image.fill(Qt::red);
    // The bound holds two of these pictures, 80,000 bytes, but not three, which would take
    // 120,000.
    PictureCache cache(100'000);
    const Picture first = cache.insert(image, "a");
    const Picture second = cache.insert(image, "b");
    // The pixels are the same in both, yet each insert gets a serial of its own, so a serial names
    // one entry and not its content.
    QVERIFY(first.serial != second.serial);
    QVERIFY(cache.find(first.serial)); // now the most recently used
    // This insert passes the bound, so one entry has to go. Without the lookup above, "a" would
    // have been the oldest and gone instead of "b".
    cache.insert(image, "c");
    QVERIFY(cache.findSource("a"));
    QVERIFY2(!cache.findSource("b"), "the least recently used goes first");
    QVERIFY(cache.usedBytes() <= cache.capacityBytes());

    // One picture larger than the whole bound stays while it is the newest.
    const Picture huge = cache.insert(QImage(400, 400, QImage::Format_ARGB32), "huge");
    // At 4 bytes a pixel this picture takes 640,000 bytes, over six times the bound. Evicting it
    // as well would leave the view that just loaded it with nothing to draw, so only the older
    // entries go. Its pixels are never filled, as only the size counts here.
    QVERIFY(cache.find(huge.serial));
    QVERIFY(!cache.findSource("a"));
}

void MediaPreviewTest::localSourcesLoadOffTheGuiThread_data() {
    // Either a name inside the temporary folder, an absolute path, or one of the words data,
    // fileurl and relative, which the test turns into a source.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QSize>("size");
    QTest::newRow("data URI") << "data" << int(Status::Ready) << QSize(3, 2);
    QTest::newRow("PNG file") << "picture.png" << int(Status::Ready) << QSize(3, 2);
    QTest::newRow("PNG file URL") << "fileurl" << int(Status::Ready) << QSize(3, 2);
    // A failed load leaves an empty picture, whose size is 0 by 0.
    QTest::newRow("text file") << "notes.png" << int(Status::Failed) << QSize(0, 0);
    // Reading this device never comes to an end, and opening a pipe without a writer, as in the
    // next row, normally blocks. Taken for ordinary files, either could keep a worker busy for
    // good, so both have to end as Failed.
    QTest::newRow("/dev/zero") << "/dev/zero" << int(Status::Failed) << QSize(0, 0);
    QTest::newRow("named pipe") << "pipe.png" << int(Status::Failed) << QSize(0, 0);
    QTest::newRow("folder") << "folder.png" << int(Status::Failed) << QSize(0, 0);
    QTest::newRow("missing file") << "missing.png" << int(Status::Failed) << QSize(0, 0);
    QTest::newRow("file past 64 MB") << "huge.png" << int(Status::Failed) << QSize(0, 0);
    QTest::newRow("relative path") << "relative" << int(Status::Failed) << QSize(0, 0);
}

void MediaPreviewTest::localSourcesLoadOffTheGuiThread() {
    QFETCH(QString, name);
    QFETCH(int, expected);
    QFETCH(QSize, size);
    testkit::TempDir dir;
    const QByteArray picture = png({3, 2}, Qt::green);
    const QString file = QString::fromStdString(dir.write("picture.png", text(picture)).string());
    // The name ends in .png but the content is text, so the load has to fail on what the bytes
    // are, not on the extension.
    dir.write("notes.png", "not a picture");
    ::mkfifo((dir / "pipe.png").c_str(), 0600);
    std::filesystem::create_directory(dir / "folder.png");
    {
        // The file starts with a valid PNG, so its size is the only reason left to refuse it. The
        // block closes the stream, which writes out the bytes before the file is resized below.
        std::ofstream huge(dir / "huge.png", std::ios::binary);
        huge.write(picture.constData(), picture.size());
    }
    // 64 shifted left by 20 is 67,108,864, and one more byte puts the file just past the limit.
    // The added part reads as zeros and need not be written here.
    std::filesystem::resize_file(dir / "huge.png", (std::uintmax_t(64) << 20) + 1);

    // The plain case is a file in the temporary folder. The branches below replace the source for
    // the rows whose name is not such a file.
    QString source = QString::fromStdString((dir / name.toStdString()).string());
    if (name == "data")
        source = "data:image/png;base64," + picture.toBase64();
    else if (name == "fileurl")
        source = QUrl::fromLocalFile(file).toString();
    else if (name.startsWith('/'))
        source = name;
    else if (name == "relative")
        source = "picture.png";

    // No worker runs until release(), so the status seen right after setSource shows what the GUI
    // thread did by itself.
    const auto workers = std::make_shared<HeldWorkers>();
    Views views(workers);
    const auto loader = views.loader();
    QVERIFY(loader);
    // A local source needs no click: setting it starts the load, and so the status is Loading
    // before anything has been read.
    loader->setSource(source);
    // Only a path refused for its form settles before any worker ran: nothing was read.
    if (name != "relative")
        QCOMPARE(loader->status(), Status::Loading);
    workers->release();
    QTRY_VERIFY(settled(*loader));
    QCOMPARE(int(loader->status()), expected);
    QCOMPARE(loader->picture().image.size(), size);
}

void MediaPreviewTest::webPictureWaitsForItsClick() {
    testkit::FakeHttpServer server;
    server.enqueue("/chart.png", testkit::FakeReply::withBody(200, text(png({4, 3}, Qt::blue)),
                                                              {{"Content-Type", "image/png"}}));
    Views views;
    const auto loader = views.loader();
    loader->setSource(QString::fromStdString(server.baseUrl() + "/chart.png"));
    QCOMPARE(loader->status(), Status::AwaitingClick);
    QCOMPARE(loader->loadLabel(), "Load image from 127.0.0.1");
    // The wait runs the event loop and gives an unwanted request time to reach the server.
    // Checking at once would pass even if one were on its way.
    QTest::qWait(200);
    QVERIFY2(server.requests().empty(), "nothing is fetched before the click");
    QCOMPARE(loader->status(), Status::AwaitingClick);

    loader->load();
    QCOMPARE(loader->status(), Status::Loading);
    QTRY_COMPARE(loader->status(), Status::Ready);
    QCOMPARE(loader->picture().image.size(), QSize(4, 3));
    QCOMPARE(server.requests().size(), 1u);
    // The picture is handed to QML as the address of an image provider, not as the web address, so
    // drawing it does not make QML fetch it again.
    QVERIFY(loader->pictureUrl().startsWith("image://kestrunepicture/"));

    // The same source again (a view made anew while scrolling) shows the picture without a request.
    const auto again = views.loader();
    // The event loop does not run between this call and the check below, so the picture has to be
    // found at once. Both loaders come from the same engine and so share its services.
    again->setSource(loader->source());
    QCOMPARE(again->status(), Status::Ready);
    QCOMPARE(server.requests().size(), 1u);
}

void MediaPreviewTest::failedDownloadsShowTheFailedRow_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("type");
    const QByteArray picture = png({4, 3}, Qt::blue);
    // The status is 200, so only the body can show that this is not a picture.
    QTest::newRow("HTML error page") << 200 << QByteArray("<html><body>Not here</body></html>")
                                     << QByteArray("text/html");
    // The body is a picture that would decode, so the status alone has to make the load fail. The
    // same goes for the 404 below.
    QTest::newRow("500 with a picture") << 500 << picture << QByteArray("image/png");
    QTest::newRow("404 with a picture") << 404 << picture << QByteArray("image/png");
    QByteArray huge = picture;
    // 32 shifted left by 20 is 33,554,432. The filler brings the body to exactly one byte more,
    // and as the picture still stands at its start, the size is what makes the load fail.
    huge.append(QByteArray((32 << 20) + 1 - picture.size(), '\0'));
    QTest::newRow("body past 32 MB") << 200 << huge << QByteArray("image/png");
}

void MediaPreviewTest::failedDownloadsShowTheFailedRow() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, type);
    testkit::FakeHttpServer server;
    server.enqueue("/x.png",
                   testkit::FakeReply::withBody(status, text(body), {{"Content-Type", type.toStdString()}}));
    Views views;
    const auto loader = views.loader();
    loader->setSource(QString::fromStdString(server.baseUrl() + "/x.png"));
    loader->load();
    // 32 MB through the fake server takes seconds on a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(settled(*loader), 30000);
    QCOMPARE(loader->status(), Status::Failed);
    // Without an address the view has nothing to draw, so no part of the body can appear beside
    // the failed row.
    QVERIFY(loader->pictureUrl().isEmpty());
}

void MediaPreviewTest::sourceChangedMidLoadNeverShowsTheOldPicture() {
    testkit::FakeHttpServer server;
    auto gate = std::make_shared<testkit::FakeGate>();
    auto held =
        testkit::FakeReply::withBody(200, text(png({5, 5}, Qt::red)), {{"Content-Type", "image/png"}});
    // The old reply stays back until the gate is released, which lets the test decide that it
    // comes after the new one.
    held.hold = gate;
    server.enqueue("/old.png", held);
    server.enqueue("/new.png", testkit::FakeReply::withBody(200, text(png({7, 7}, Qt::blue))));
    Views views;
    const auto loader = views.loader();
    loader->setSource(QString::fromStdString(server.baseUrl() + "/old.png"));
    loader->load();
    // The request must have reached the server before the source changes. Otherwise the old load
    // might never have started, and nothing would arrive late.
    QVERIFY(server.waitForRequests(1, 5s));

    // The click belonged to the old address. A new one from the web goes back to waiting, even in
    // the middle of a load, and needs its own load().
    loader->setSource(QString::fromStdString(server.baseUrl() + "/new.png"));
    QCOMPARE(loader->status(), Status::AwaitingClick);
    loader->load();
    QTRY_COMPARE(loader->status(), Status::Ready);
    // The new picture is already up when the old reply is let go, which is the order that could
    // put the wrong picture on screen. The wait after it gives the late result time to come in.
    gate->release();
    QTest::qWait(300);
    QCOMPARE(loader->status(), Status::Ready);
    // The old picture is 5 by 5 and red, the new one 7 by 7 and blue, so size and colour each tell
    // which one is held.
    QCOMPARE(loader->picture().image.size(), QSize(7, 7));
    QCOMPARE(loader->picture().image.pixelColor(0, 0), QColor(Qt::blue));
}

void MediaPreviewTest::downloadStopsWhenTheViewGoes() {
    testkit::FakeHttpServer server;
    // Only the first eight bytes, the PNG signature, are given as content, so the picture cannot
    // be complete. The transfer has to be ended from the client's side.
    auto slow = testkit::FakeReply::streamed({text(png({2, 2}, Qt::red)).substr(0, 8)},
                                             {{"Content-Type", "image/png"}});
    slow.chunkDelay = 20ms;
    slow.keepOpenWith = std::string(16, '\0');
    server.enqueue("/slow.png", slow);
    Views views;
    auto loader = views.loader();
    loader->setSource(QString::fromStdString(server.baseUrl() + "/slow.png"));
    loader->load();
    QVERIFY(server.waitForRequests(1, 5s));
    // Only the loader goes here. The engine and its services live on in views, so the disconnect
    // cannot come from tearing those down.
    loader.reset();
    QVERIFY2(server.waitForDisconnect(5s), "the transfer ends with its view");
}

void MediaPreviewTest::proposedFileNames_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("title") << "chart"
                           << "image"
                           << ".png"
                           << "chart.png";
    QTest::newRow("title ending in .png gets no second one") << "chart.png"
                                                             << "image"
                                                             << ".png"
                                                             << "chart.png";
    // The ending is compared without regard to case, and the title keeps its own capitals instead
    // of being rewritten to .png.
    QTest::newRow("in capitals") << "Photo.PNG"
                                 << "image"
                                 << ".png"
                                 << "Photo.PNG";
    // Only the extension of the format being saved counts as already there. The data is PNG, so a
    // name ending in .jpg gets .png added and does not claim another format.
    QTest::newRow("another extension stays") << "photo.jpg"
                                             << "image"
                                             << ".png"
                                             << "photo.jpg.png";
    QTest::newRow("no title") << ""
                              << "image"
                              << ".png"
                              << "image.png";
    QTest::newRow("SVG") << "chart"
                         << "diagram"
                         << ".svg"
                         << "chart.svg";
    QTest::newRow("SVG without title") << ""
                                       << "diagram"
                                       << ".svg"
                                       << "diagram.svg";
}

void MediaPreviewTest::proposedFileNames() {
    QFETCH(QString, title);
    QFETCH(QString, fallback);
    QFETCH(QString, extension);
    QFETCH(QString, proposed);
    QCOMPARE(proposedFileName(title, fallback, extension), proposed);
}

void MediaPreviewTest::saveIntoReadOnlyFolderSaysSoInOneLine() {
    testkit::TempDir dir;
    std::filesystem::create_directory(dir / "locked");
    // Read and execute let the owner list and enter the folder, but without write permission no
    // file can be created in it.
    std::filesystem::permissions(dir / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString target = QString::fromStdString((dir / "locked" / "chart.png").string());
    std::optional<QString> failure;
    {
        // The block holds the write alone, so the object is gone again before the checks and the
        // second write.
        testkit::FileAccessChecks checks;
        failure = writePNG(image, target);
    }
    QVERIFY(failure);
    // The start of the line is fixed and carries the bare file name, not the whole path. The
    // reason after the colon comes from the failure and is left open.
    QVERIFY2(failure->startsWith("Couldn't save chart.png: "), qPrintable(*failure));
    QVERIFY(!failure->contains('\n'));
    QVERIFY(!std::filesystem::exists(dir / "locked" / "chart.png"));

    // The same picture goes into the parent folder, which can be written to. That it works there
    // shows the failure came from the folder and not from the picture.
    const QString written = QString::fromStdString((dir / "chart.png").string());
    QCOMPARE(writePNG(image, written), std::nullopt);
    QCOMPARE(QImage(written).size(), QSize(10, 10));
}

// "Save PNG…" of a diagram card proposes diagram.png in the pictures folder, as a whole address.
void MediaPreviewTest::diagramSaveProposesItsNameInThePicturesFolder() {
    testkit::TempDir dir;
    const testkit::ScopedEnv home("HOME", dir.path().string());
    // Both variables are set before the engine exists, since Qt works out the pictures folder from
    // them on Linux. The config folder is never created, so no user-dirs file there can name
    // another place and the result is Pictures under the home folder.
    const testkit::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    const auto pictures = dir / "Pictures";
    std::filesystem::create_directory(pictures);
    QQmlEngine engine;
    addViewModules(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kestrune.Shared\n"
                      "Item { MermaidDiagramView { objectName: \"card\"; width: 400; source: \"\" } }",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* dialog = root->findChild<QObject*>("diagramSaveDialog");
    QVERIFY(dialog);
    // toLocalFile gives an empty string for an address without the file scheme, so a bare
    // "diagram.png" would not pass here.
    QCOMPARE(dialog->property("selectedFile").toUrl().toLocalFile(),
             QString::fromStdString((pictures / "diagram.png").string()));
    QCOMPARE(dialog->property("currentFolder").toUrl().toLocalFile(),
             QString::fromStdString(pictures.string()));
}

// The real lightbox in a window, its dialog confirmed or cancelled as proposed (in the pictures
// folder); the saves run on the test thread (manual workers) so the folder's permissions bind them.
void MediaPreviewTest::lightboxSaveAndCancel() {
    testkit::TempDir dir;
    const testkit::ScopedEnv home("HOME", dir.path().string());
    const testkit::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    const auto pictures = dir / "Pictures";
    std::filesystem::create_directory(pictures);
    std::filesystem::permissions(pictures,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    QQmlEngine engine;
    addViewModules(engine);
    // Work posted here waits for runPending(). The state between confirming a save and its end can
    // therefore be checked without a race.
    auto workers = std::make_shared<ManualExecutor>();
    MediaServices::attach(engine, {std::make_shared<QtMainExecutor>(&engine), workers}, makeCurlHttpClient());
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kestrune.Shared\n"
                      "Window { width: 1000; height: 800; visible: true\n"
                      "  property alias lightbox: box\n  MediaLightbox { id: box } }",
                      QUrl());
    std::unique_ptr<QObject> window(component.create());
    QVERIFY2(window, qPrintable(component.errorString()));
    auto* lightbox = window->property("lightbox").value<QObject*>();
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    lightbox->setProperty("item", QVariant::fromValue(MediaItem::image(image, "chart.png")));
    auto* model = lightbox->property("model").value<MediaLightboxModel*>();
    // This comes to Ready although no worker has run yet: the item already holds its decoded
    // image, so nothing has to be read.
    QTRY_COMPARE(model->picture()->status(), Status::Ready);
    auto* dialog = lightbox->findChild<QObject*>("saveDialog");
    QVERIFY(dialog);
    QCOMPARE(dialog->property("selectedFile").toUrl().toLocalFile(),
             QString::fromStdString((pictures / "chart.png").string()));

    // Cancelled: nothing written, nothing said.
    QMetaObject::invokeMethod(dialog, "open");
    QMetaObject::invokeMethod(dialog, "reject");
    QCOMPARE(model->saving(), false);
    // Had cancelling posted a save after all, it would run now, and its result would come in with
    // the events below.
    workers->runPending();
    QCoreApplication::processEvents();
    QCOMPARE(model->footerMessage(), QString());
    QVERIFY(std::filesystem::is_empty(pictures));

    // Confirmed into the read-only folder: one line in the footer.
    QMetaObject::invokeMethod(dialog, "open");
    QMetaObject::invokeMethod(dialog, "accept");
    // The flag is set in the same call that accepts the dialog. The write itself is still waiting
    // in the manual executor.
    QCOMPARE(model->saving(), true);
    {
        testkit::FileAccessChecks checks;
        workers->runPending();
    }
    // The write has already run, but its outcome comes back through the main executor, so the
    // event loop has to turn before the footer changes.
    QTRY_VERIFY(model->footerMessage().startsWith("Couldn't save chart.png: "));
    QVERIFY(!model->footerMessage().contains('\n'));
    QVERIFY(std::filesystem::is_empty(pictures));
    // The model could hold the line without the view showing it, so the item itself is looked up
    // and its text compared.
    auto* footer = lightbox->findChild<QQuickItem*>("footerMessage");
    QVERIFY(footer && footer->isVisible());
    QCOMPARE(footer->property("text").toString(), model->footerMessage());

    // Once the folder takes it, the save works and the line goes.
    std::filesystem::permissions(pictures, std::filesystem::perms::owner_all);
    QMetaObject::invokeMethod(dialog, "open");
    QMetaObject::invokeMethod(dialog, "accept");
    // The old failure is cleared as soon as the new save starts, before any worker has run.
    // Otherwise it would stand there as if it spoke about the save under way.
    QCOMPARE(model->footerMessage(), QString());
    workers->runPending();
    QTRY_COMPARE(model->saving(), false);
    QCOMPARE(model->footerMessage(), QString());
    // The file is read back and decoded, which shows that the picture itself was written and not
    // only a file of that name.
    QCOMPARE(QImage(QString::fromStdString((pictures / "chart.png").string())).pixelColor(0, 0),
             QColor(Qt::darkCyan));
}

void MediaPreviewTest::lightboxDropsAPictureOfTheItemBefore() {
    testkit::TempDir dir;
    const auto first = dir.write("first.png", text(png({6, 6}, Qt::red)));
    const auto second = dir.write("second.png", text(png({9, 9}, Qt::blue)));
    QQmlEngine engine;
    auto workers = std::make_shared<ManualExecutor>();
    MediaServices::attach(engine, {std::make_shared<QtMainExecutor>(&engine), workers}, makeCurlHttpClient());
    QQmlComponent component(&engine);
    component.setData("import Kestrune.Shared\nMediaLightboxModel {}", QUrl());
    std::unique_ptr<MediaLightboxModel> model(qobject_cast<MediaLightboxModel*>(component.create()));
    QVERIFY(model);

    model->setItem(MediaItem::url(QUrl::fromLocalFile(QString::fromStdString(first.string())), "first"));
    // The zoom is left at 3, so the check after the next setItem shows that a new item starts at
    // 1.0 again.
    model->pinchChanged(3);
    model->pinchEnded();
    // The first item's read is still waiting in the executor, so the item changes in the middle of
    // a load.
    model->setItem(MediaItem::url(QUrl::fromLocalFile(QString::fromStdString(second.string())), "second"));
    QCOMPARE(model->scale(), 1.0);
    workers->runPending(); // both reads finish; the first one's result arrives first
    QTRY_COMPARE(model->picture()->status(), Status::Ready);
    // A result of the first item that is still on its way gets its chance here. The pictures are 6
    // by 6 and 9 by 9, so the size tells them apart.
    QCoreApplication::processEvents();
    QCOMPARE(model->picture()->picture().image.size(), QSize(9, 9));

    // A web address waits for its click in the lightbox too.
    model->setItem(MediaItem::url(QUrl("https://example.com/photo"), "photo"));
    QCOMPARE(model->mode(), MediaLightboxModel::Mode::Picture);
    QCOMPARE(model->picture()->status(), Status::AwaitingClick);
    // The picture loader is emptied when a document takes over, so the picture before it does not
    // linger. Only the mode and the status are checked, and the file need not exist.
    model->setItem(MediaItem::document(QUrl::fromLocalFile("/tmp/report.pdf"), "report"));
    QCOMPARE(model->mode(), MediaLightboxModel::Mode::Document);
    QCOMPARE(model->picture()->status(), Status::None);
}

// A markdown answer parsed to its end and drawn by the real markdown view in a window of its own,
// with the media services the app attaches and, when given, a renderer of drawings.
struct ShownMarkdown {
    explicit ShownMarkdown(const std::string& source, WebRenderer* renderer = nullptr) {
        document.setSource(source, false);
        // Work on one executor can post more to the other, so both are run until a round finds
        // nothing in either. The sum runs both each time, where a logical or would skip the second
        // whenever the first had work.
        while (background.runPending() + main.runPending() > 0) {
        }
        addViewModules(*view.engine());
        MediaServices* services = MediaServices::attach(
            *view.engine(),
            {std::make_shared<QtMainExecutor>(view.engine()), std::make_shared<ThreadPoolExecutor>(1)},
            makeCurlHttpClient());
        // The renderer is passed as a plain pointer and stays the caller's, who declares it before
        // this struct so that it outlives the view.
        if (renderer)
            services->setRenderer(renderer);
        // Initial properties count only for a root that is still to be created, so they have to be
        // set before the source, which loads it.
        view.setInitialProperties({{"document", QVariant::fromValue(&document)}, {"width", 500}});
        view.setSource(QUrl("qrc:/qt/qml/Kestrune/Shared/MarkdownRichText/MarkdownView.qml"));
        view.resize(600, 800);
        view.show();
    }

    // These three are declared before the document, which is built on them, and so they outlive
    // it.
    ManualExecutor background;
    ManualExecutor main;
    VirtualClock clock;
    MarkdownDocument document{background, main, clock};
    // Last, so it goes before the document it draws.
    QQuickView view;
};

// The markdown view's image blocks: a data URI picture inline, a web picture waiting for its click,
// and a click on the picture opening the lightbox over the window.
void MediaPreviewTest::markdownImageOpensInItsLightbox() {
    const QByteArray picture = png({30, 20}, Qt::magenta);
    ShownMarkdown shown("Before.\n\n![Chart](data:image/png;base64," + picture.toBase64().toStdString() +
                        ")\n\n![](https://cdn.example.com/x.png)\n");
    QQuickView& view = shown.view;
    QCOMPARE(view.status(), QQuickView::Ready);
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The blocks come in the order of the text: the data URI first, the web picture second. The
    // second has no alternative text, which is why its title falls back to "Image".
    const auto blocks = named(view.rootObject(), "markdownImage");
    QCOMPARE(blocks.size(), 2);
    auto* chart = blocks[0];
    auto* web = blocks[1];
    QCOMPARE(named(web, "mediaTitle").value(0)->property("text").toString(), "Image");
    QTRY_VERIFY(named(web, "loadButton").value(0)->isVisible());
    QCOMPARE(named(web, "loadButton").value(0)->property("text").toString(),
             "Load image from cdn.example.com");
    QTRY_VERIFY(named(chart, "picture").value(0)->isVisible());
    QCOMPARE(named(chart, "mediaTitle").value(0)->property("text").toString(), "Chart");

    // The inline picture's corners are rounded: its corner shows the card, its middle the picture.
    QQuickItem* inlinePicture = named(chart, "picture").value(0);
    QTRY_COMPARE(inlinePicture->property("status").toInt(), 1);
    const QImage shot = view.grabWindow();
    // A point one unit in from the corner lies outside the rounding, while the middle is far from
    // it. Both are mapped from the picture's own coordinates to those of the window before the
    // grabbed image is read.
    const QPoint corner = inlinePicture->mapToScene(QPointF(1, 1)).toPoint();
    const QPoint middle =
        inlinePicture->mapToScene(QPointF(inlinePicture->width() / 2, inlinePicture->height() / 2)).toPoint();
    QCOMPARE(shot.pixelColor(middle), QColor(Qt::magenta));
    QVERIFY(shot.pixelColor(corner) != QColor(Qt::magenta));

    // A narrower view asks for the picture at its new size; the one before stays up meanwhile.
    const auto shownWidth = [&] {
        // The picture is drawn by child images, and the visible one tells the size it was asked
        // for at. With none visible the result is 0.
        for (QQuickItem* image : inlinePicture->childItems())
            if (image->isVisible())
                return image->property("sourceSize").toSize().width();
        return 0;
    };
    const int before = shownWidth();
    view.rootObject()->setProperty("width", 300);
    QCOMPARE(inlinePicture->property("status").toInt(), 1);
    QTRY_VERIFY(shownWidth() != before);
    // The new request is for the width the picture takes on screen, so a narrower view does not
    // keep a picture scaled for the wider one.
    QCOMPARE(shownWidth(), qRound(inlinePicture->width()));
    QCOMPARE(inlinePicture->property("status").toInt(), 1);
    view.rootObject()->setProperty("width", 500);

    // Opened, closed by its button or by Escape: each close lets go of the item, and the same picture
    // opens again.
    const auto held = [&] { return chart->property("lightboxItem").value<MediaItem>().present(); };
    // The button comes again after Escape, so opening is tried after either way of closing.
    for (const char* close : {"button", "Escape", "button"}) {
        QVERIFY(QMetaObject::invokeMethod(chart, "openFullView"));
        QVERIFY(held());
        QTRY_VERIFY(!named(view.contentItem(), "lightboxPicture").isEmpty());
        QTRY_VERIFY(named(view.contentItem(), "lightboxPicture").value(0)->isVisible());
        QCOMPARE(named(view.contentItem(), "lightboxTitle").value(0)->property("text").toString(), "Chart");
        if (std::string_view(close) == "Escape") {
            QTest::keyClick(&view, Qt::Key_Escape);
        } else {
            QQuickItem* button = named(view.contentItem(), "closeButton").value(0);
            QTest::mouseClick(
                &view, Qt::LeftButton, {},
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        }
        QTRY_VERIFY2(!held(), close);
        // The lightbox leaves the visual tree once closed. The next round waits for this name to
        // appear, and a leftover would satisfy that wait too early.
        QTRY_VERIFY2(named(view.contentItem(), "lightboxPicture").isEmpty(), close);
    }
}

void MediaPreviewTest::idleWindowDrawsNoFrame_data() {
    QTest::addColumn<QString>("markdown");
    const QString image = "![](https://cdn.example.com/x.png)\n";
    const QList<std::pair<const char*, QString>> blocks{
        {"paragraph", "Just a paragraph of plain words.\n"},
        {"code", "```cpp\nint main() { return 0; }\n```\n"},
        {"table", "| a | b |\n|---|---|\n| 1 | 2 |\n"},
        {"math", "$$\\frac{a}{b} + x^2$$\n"},
        {"image waiting for its click", image},
        {"quote", "> Quoted words.\n"},
        {"list", "- one\n- two\n\n1. first\n"},
        {"link", "See [the site](https://example.com) and <https://example.org>.\n"},
    };
    QString all;
    for (const auto& [name, markdown] : blocks) {
        QTest::newRow(name) << markdown;
        // The blank line keeps the blocks apart. Without it a line could be read as part of the
        // block before it.
        all += markdown + "\n";
    }
    QTest::newRow("every kind together") << all;
}

// A window showing an answer and left alone draws no frame, whatever blocks the answer holds: a frame
// drawn while nothing changes is a core's time spent for nothing.
void MediaPreviewTest::idleWindowDrawsNoFrame() {
    QFETCH(QString, markdown);
    ShownMarkdown shown(markdown.toStdString());
    QQuickView& view = shown.view;
    QCOMPARE(view.status(), QQuickView::Ready);
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The button may appear some time after the first frame. Waiting for it here keeps that change
    // out of the quiet stretch measured below.
    if (markdown.contains("cdn.example.com"))
        QTRY_VERIFY(named(view.rootObject(), "loadButton").value(0)->isVisible());

    int frames = 0;
    // The signal can come from a render thread. With the view as its context the lambda runs on
    // the view's own thread, so the counter needs no lock.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&frames] { ++frames; });
    // The first frames and any layout passes come and go; then the window is left alone. A window that
    // keeps drawing never has a quiet stretch, and the hang guard ends the wait.
    QElapsedTimer guard;
    guard.start();
    // Starts at a value the counter cannot have, so the loop runs at least once. If 4 frames come
    // in the first second, seen goes 0, then 4, and the loop ends after a whole second in which
    // the count stayed at 4.
    int seen = -1;
    while (seen != frames && guard.elapsed() < 20000) {
        seen = frames;
        QTest::qWait(1000);
    }
    // Counting starts afresh, as the frames that opened the window are not at issue. If the guard
    // ended the loop above, the window is still drawing and this count shows it.
    frames = 0;
    QTest::qWait(3000);
    QCOMPARE(frames, 0);
}

void MediaPreviewTest::spinnersDrawAFewFramesASecond_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("an image loading")
        << "import Kestrune.Shared\nMediaImageView { width: 300; title: \"Chart\" }";
    QTest::newRow("a turn running")
        << "import Kestrune.Session\nSessionActivityIndicator { isActive: true; label: \"Working\" }";
    QTest::newRow("a sheet working") << "import Kestrune.Sheets\nSheetSpinner {}";
}

// A spinner turns at a few frames a second, however fast the window could draw: a loading image, a
// running turn or a sheet at work costs the window the frames a turning ring needs, not all it can
// draw. It turns all the same, and draws nothing once it stops.
void MediaPreviewTest::spinnersDrawAFewFramesASecond() {
    QFETCH(QString, source);
    QQuickView view;
    addViewModules(*view.engine());
    MediaServices::attach(
        *view.engine(),
        {std::make_shared<QtMainExecutor>(view.engine()), std::make_shared<ThreadPoolExecutor>(1)},
        makeCurlHttpClient());
    QQmlComponent component(view.engine());
    component.setData(("import QtQuick\n" + source).toUtf8(), QUrl("qrc:/tests/Spinner.qml"));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    view.setContent(QUrl(), &component, root);
    view.resize(320, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&frames] { ++frames; });
    QElapsedTimer measured;
    measured.start();
    QTest::qWait(3000);
    // The frames are divided by the time that really passed, since a wait can run over: 45 frames
    // in 3,000 ms make 15 a second. Over the three seconds the limit of 20 allows about 60 frames.
    const double perSecond = frames * 1000.0 / double(measured.elapsed());
    QVERIFY2(perSecond <= 20, qPrintable(QStringLiteral("%1 frames a second").arg(perSecond)));
    QQuickItem* ring = nullptr;
    // Several items may bear the name, but only a visible one turns for the user; the last visible
    // one is kept.
    for (QQuickItem* shown : named(root, "spinnerRing"))
        ring = shown->isVisible() ? shown : ring;
    QVERIFY(ring);
    // A ring that stood still would pass the frame limit with ease, so its angle also has to
    // change.
    const qreal turned = ring->rotation();
    QTRY_VERIFY(ring->rotation() != turned);

    root->setVisible(false);
    // Hiding the spinner is a change and may draw a few frames of its own. They pass before the
    // counter is reset.
    QTest::qWait(500);
    frames = 0;
    QTest::qWait(1000);
    QCOMPARE(frames, 0);
}

void MediaPreviewTest::svgFenceIsAMediaCard_data() {
    QTest::addColumn<bool>("renders");
    QTest::newRow("drawn") << true;
    QTest::newRow("not drawn") << false;
}

// An SVG fence is the media card: titled "SVG", its drawing 280 high (under the 360 cap), opened by a
// click or its button in its lightbox, "Copy SVG" in its menu; a drawing that does not render shows
// the failed row in its place.
void MediaPreviewTest::svgFenceIsAMediaCard() {
    QFETCH(bool, renders);
    WebRenderer renderer(
        [renders](WebRenderer::Lane, QObject* parent) {
            auto* page = new testkit::ScriptedWebPage(parent);
            // An invalid colour leaves the scripted page without a drawing, and this is what makes
            // the render fail in the second row.
            page->fill = renders ? QColor(Qt::green) : QColor();
            return page;
        },
        WebRendererTiming{.deadlineMs = 5000, .retryMs = 1});
    const QString svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\"/>";
    ShownMarkdown shown("Drawn:\n\n```svg\n" + svg.toStdString() + "\n```\n", &renderer);
    QQuickView& view = shown.view;
    QCOMPARE(view.status(), QQuickView::Ready);
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QQuickItem* card = named(view.rootObject(), "svgFence").value(0);
    QVERIFY(card);
    QQuickItem* title = named(card, "mediaTitle").value(0);
    QQuickItem* media = named(card, "media").value(0);
    QQuickItem* stateRow = named(card, "stateRow").value(0);
    QQuickItem* drawing = named(card, "drawing").value(0);
    QQuickItem* open = named(card, "openButton").value(0);
    QVERIFY(title && media && stateRow && drawing && open);
    QCOMPARE(title->property("text").toString(), "SVG");
    // A page that never shows its drawing is asked again until the deadline.
    QTRY_VERIFY_WITH_TIMEOUT(drawing->property("failed").toBool() || drawing->implicitWidth() > 0, 60000);
    if (renders) {
        QVERIFY(drawing->isVisible());
        QVERIFY(!stateRow->isVisible());
        QCOMPARE(media->height(), 280.0);
        // A small drawing shows at its rendered size, centred, not blown up to the media.
        QVERIFY(drawing->implicitWidth() < media->width());
        QCOMPARE(drawing->width(), drawing->implicitWidth());
        QCOMPARE(drawing->height(), drawing->implicitHeight());
        // The space left over is split evenly: a drawing 40 wide in media 400 wide would stand at
        // 180.
        QCOMPARE(drawing->x(), (media->width() - drawing->width()) / 2);
    } else {
        QVERIFY(!drawing->isVisible());
        QVERIFY(stateRow->isVisible());
        QCOMPARE(named(card, "stateText").value(0)->property("text").toString(), "Couldn’t render SVG");
        // The failed row needs little room, so the media does not keep the 280 of a drawing.
        QVERIFY(media->height() < 100);
    }

    // A right click opens the menu, whose "Copy SVG" copies the source; there is no "Copy Image".
    const auto menuItem = [&](const char* text) -> QQuickItem* {
        // Items of a menu are QObject children of the card, but not part of its visual tree as
        // long as the menu is closed. The walk used by named() would miss them.
        for (QQuickItem* item : card->findChildren<QQuickItem*>())
            if (item->property("text").toString() == QLatin1String(text))
                return item;
        return nullptr;
    };
    QQuickItem* copy = menuItem("Copy SVG");
    // "Copy Image" has to exist although it must not show: the visibility check below would
    // otherwise call through a null pointer.
    QVERIFY(copy && menuItem("Copy Image"));
    QTest::mouseClick(&view, Qt::RightButton, {},
                      media->mapToScene(QPointF(media->width() / 2, media->height() / 2)).toPoint());
    QTRY_VERIFY(copy->property("menu").value<QObject*>()->property("opened").toBool());
    QVERIFY(!menuItem("Copy Image")->isVisible());
    // With the clipboard empty, the text found afterwards can only come from this copy.
    QGuiApplication::clipboard()->clear();
    // The item is triggered directly: a synthetic click on an item of a popup that has just opened
    // was now and then lost on a loaded machine.
    QVERIFY(QMetaObject::invokeMethod(copy, "triggered"));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), svg);
    // The menu has to be gone before the clicks below, which an open popup could take for itself.
    QTRY_VERIFY(!copy->isVisible());

    // A click on the media and the open button each hold the drawing for the lightbox.
    const auto held = [&] { return card->property("lightboxItem").value<MediaItem>(); };
    for (QQuickItem* target : {media, open}) {
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        QTRY_VERIFY(held().present());
        QCOMPARE(held().svgSource(), svg);
        QCOMPARE(held().title(), "SVG");
        // Escape goes to the window, so the lightbox must be there to receive it. Sent too early
        // the key would be lost and the item would stay held.
        QTRY_VERIFY(!named(view.contentItem(), "closeButton").isEmpty());
        QTest::keyClick(&view, Qt::Key_Escape);
        QTRY_VERIFY(!held().present());
    }
}

// The provider's ids: a serial, and the radius of rounded corners in the handed-out pixels.
void MediaPreviewTest::pictureRequestsAreParsed_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint64>("serial");
    QTest::addColumn<double>("radius");
    QTest::newRow("square") << "17" << true << quint64(17) << 0.0;
    QTest::newRow("rounded") << "17/rounded/24.00" << true << quint64(17) << 24.0;
    // Whatever follows the # is cut off before the radius is read, so addresses that differ only
    // there ask for the same picture.
    QTest::newRow("suffix ignored") << "17/rounded/12#2" << true << quint64(17) << 12.0;
    QTest::newRow("no serial") << "x/rounded/12" << false << quint64(0) << 0.0;
    QTest::newRow("negative radius") << "17/rounded/-1" << false << quint64(0) << 0.0;
    QTest::newRow("other shape") << "17/oval/12" << false << quint64(0) << 0.0;
    QTest::newRow("radius missing") << "17/rounded" << false << quint64(0) << 0.0;
}

void MediaPreviewTest::pictureRequestsAreParsed() {
    QFETCH(QString, id);
    QFETCH(bool, valid);
    const std::optional<PictureRequest> request = PictureRequest::parse(id);
    QCOMPARE(request.has_value(), valid);
    // Nothing is held for a refused id, so reading the request would be undefined. The serial and
    // radius in those rows only fill their columns.
    if (!valid)
        return;
    QFETCH(quint64, serial);
    QFETCH(double, radius);
    QCOMPARE(quint64(request->serial), serial);
    QCOMPARE(request->cornerRadius, radius);
}

// Square pictures only ever shrink into the requested box (a side of zero is free); rounded ones fill
// it, up or down, with antialiased transparent corners and opaque edges.
void MediaPreviewTest::picturesAreShapedForTheirView_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<double>("radius");
    QTest::addColumn<QSize>("shaped");
    // The smaller of the two factors counts, 100/400 over 100/200, so the result is 100 by 50 and
    // keeps its proportions.
    QTest::newRow("square, shrunk") << QSize(400, 200) << QSize(100, 100) << 0.0 << QSize(100, 50);
    // A width of zero sets no limit, so the height decides: 720/1000 is 0.72, which makes the
    // width 1440.
    QTest::newRow("square, height alone") << QSize(2000, 1000) << QSize(0, 720) << 0.0 << QSize(1440, 720);
    QTest::newRow("square, never enlarged") << QSize(30, 20) << QSize(300, 200) << 0.0 << QSize(30, 20);
    QTest::newRow("square, no box") << QSize(30, 20) << QSize() << 0.0 << QSize(30, 20);
    QTest::newRow("rounded, enlarged") << QSize(30, 20) << QSize(300, 200) << 24.0 << QSize(300, 200);
    // The factors are 0.1 and 0.15. The smaller gives 300 by 200, so the box is filled in one
    // direction and the picture is not cropped.
    QTest::newRow("rounded, shrunk") << QSize(3000, 2000) << QSize(300, 300) << 24.0 << QSize(300, 200);
    // A default QSize is invalid, which means no box at all: the picture keeps its size and only
    // gets its corners.
    QTest::newRow("rounded, no box") << QSize(300, 200) << QSize() << 24.0 << QSize(300, 200);
}

void MediaPreviewTest::picturesAreShapedForTheirView() {
    QFETCH(QSize, picture);
    QFETCH(QSize, box);
    QFETCH(double, radius);
    QFETCH(QSize, shaped);
    QImage image(picture, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    const QImage out = shapedPicture(image, box, radius);
    QCOMPARE(out.size(), shaped);
    if (radius == 0) {
        QCOMPARE(out.pixelColor(0, 0), QColor(Qt::magenta));
        // Equal cache keys mean that both images share the same pixel data. A picture that needs
        // no change is handed on as it is, not copied.
        if (shaped == picture)
            QCOMPARE(out.cacheKey(), image.cacheKey());
        return;
    }
    const int w = shaped.width() - 1;
    const int h = shaped.height() - 1;
    // The rounded rows all come out at 300 by 200 with a radius of 24, so the arc's centre is at
    // 24, 24. The pixel at 3, 3 is about 29 away from it and must be clear, while the one at 9, 9
    // is about 20.5 away and must be solid.
    for (const QPoint corner : {QPoint(3, 3), QPoint(w - 3, 3), QPoint(3, h - 3), QPoint(w - 3, h - 3)})
        QCOMPARE(out.pixelColor(corner).alpha(), 0);
    // The middles of the four sides are sampled on the outermost pixels, as smoothing the corners
    // must not leave a faded line along a straight edge.
    for (const QPoint inside :
         {QPoint(9, 9), QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w, h / 2), QPoint(w / 2, h)})
        QCOMPARE(out.pixelColor(inside), QColor(Qt::magenta));
}

// The class with Q_OBJECT is defined in a .cpp and not in a header, so its generated moc code has
// to be included at the end, after the class.
KESTRUNE_APP_TEST_MAIN(tst_mediapreview, MediaPreviewTest)
#include "tst_mediapreview.moc"

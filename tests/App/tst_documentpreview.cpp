// Document cards and the document reader: what a card shows for PDFs, pictures and other documents,
// its menu and clipboard, web documents, paths that are not regular files, the desktop's thumbnail
// cache, and the reader's views.
#include "AppTestRegistry.hpp"
#include "DocumentFixtures.hpp"
#include "GuiStallWatch.hpp"

#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/ViewServices.hpp"
#include "Support/Clock.hpp"
#include "UI/Shared/DocumentPreview/DesktopThumbnailer.hpp"
#include "UI/Shared/DocumentPreview/DocumentCardModel.hpp"
#include "UI/Shared/DocumentPreview/DocumentFacts.hpp"
#include "UI/Shared/DocumentPreview/DocumentReaderModel.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/TempDir.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;
using Status = DocumentCardModel::Status;

namespace {

// Runs what was posted in the reverse order, so a load started earlier finishes later.
class ReversingExecutor : public Executor {
  public:
    // Newer work goes in front of older work, and runAll() takes from the front. With loads A and
    // then B posted, B runs first. Work posted by a running task also goes ahead of what was
    // already waiting.
    void post(std::function<void()> work) override { queue_.push_front(std::move(work)); }
    void runAll() {
        while (!queue_.empty()) {
            // The task is moved out and its slot removed before it runs, since it may post more
            // work. That would land at the front, and a pop after the call would then drop the new
            // task instead of the finished one.
            auto work = std::move(queue_.front());
            queue_.pop_front();
            work();
        }
    }

  private:
    std::deque<std::function<void()>> queue_;
};

// Stands in for the desktop: records what the program asks it to open.
class DesktopRecorder : public QObject {
    Q_OBJECT

  public:
    // Qt calls the handler by its name, so record must stay a slot that takes one QUrl. Web
    // addresses and local files are both caught, so no browser or viewer starts during a test.
    DesktopRecorder() {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "record");
        }
    }
    // The handlers belong to the whole process, not to this object, so they are given back here.
    // Otherwise a recorder would go on affecting how later tests open addresses.
    ~DesktopRecorder() override {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> opened;

  public slots:
    void record(const QUrl& url) { opened.append(url); }
};

// Documents in a temporary folder, the desktop's cache inside it, and no session bus, so no
// thumbnailer answers; the GUI thread and two real workers.
struct Desk {
    // The order of the members matters. The folder comes first because the cache variable and the
    // services are built from its path, and it is destroyed last. Both environment changes are in
    // place before the thumbnailer is made, and the receiver exists before the executor that is
    // given its address.
    TempDir dir;
    ScopedEnv cache{"XDG_CACHE_HOME", (dir.path() / "cache").string()};
    ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    QObject receiver;
    DocumentPreviewServices services{
        {std::make_shared<QtMainExecutor>(&receiver), std::make_shared<ThreadPoolExecutor>(2)},
        std::make_shared<DesktopThumbnailer>(),
        dir.path() / "cache" / "thumbnails"};

    std::filesystem::path pdf(const std::string& name, const QList<QSizeF>& pages) const {
        writePdf(dir / name, pages);
        return dir / name;
    }
    // Sets a card up as QML would: the properties first, then componentComplete(). The card comes
    // back with its load still under way, so a test must wait with settled() before it looks at
    // the result.
    std::unique_ptr<DocumentCardModel> card(const std::filesystem::path& path,
                                            const QString& title = {}) const {
        auto model = std::make_unique<DocumentCardModel>();
        model->setServices(services);
        model->setTarget(QString::fromStdString(path.string()));
        model->setTitle(title);
        model->componentComplete();
        return model;
    }
    // Waits by running the event loop, because the result comes back through the GUI thread and a
    // plain sleep would hold it up. It is true for a failed load as well as a drawn one, so
    // callers still compare the status. After 10 seconds it gives up and returns false.
    static bool settled(const DocumentCardModel& card) {
        return QTest::qWaitFor([&] { return card.status() != Status::loading; }, 10000);
    }
};

// A page size in points, 72 to the inch: 612 by 792 is 8.5 by 11 inches.
const QSizeF letter(612, 792);

} // namespace

// Qt Test runs a function once for each row of the function with the same name and the ending
// _data, so the two names must change together. Tests that need files make their own Desk, which
// keeps documents and cached thumbnails from passing between rows.
class DocumentPreviewTest : public QObject {
    Q_OBJECT

  private slots:
    void pdfPagesAreDrawnWithinTheirBox_data() {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<double>("scale");
        // The expected scales agree with a box 720 wide and 900 high, where the smaller ratio
        // wins. Here 900 / 792 is about 1.136 and 720 / 612 about 1.176, so the height decides.
        QTest::newRow("letter, held by its height") << letter << 900.0 / 792.0;
        QTest::newRow("tiny, never above twice") << QSizeF(100, 50) << 2.0;
        // The width gives 720 / 1440 = 0.5 and the height 900 / 300 = 3, so the width decides and
        // the page is made smaller.
        QTest::newRow("wide, held by its width") << QSizeF(1440, 300) << 0.5;
        // A page without a size gives no ratio to divide by. It must still get a finite scale,
        // which is the upper limit of 2.
        QTest::newRow("degenerate") << QSizeF(0, 0) << 2.0;
    }
    void pdfPagesAreDrawnWithinTheirBox() {
        QFETCH(QSizeF, page);
        QFETCH(double, scale);
        QCOMPARE(documentFacts::pdfThumbnailScale(page), scale);
    }

    void cardsShowWhatTheirDocumentGives_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::function<void(const std::filesystem::path&)>>("make");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QSize>("thumbnail");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("height");
        using Make = std::function<void(const std::filesystem::path&)>;
        // Qt Test compares the type of each value with its column's, so the lambda is wrapped in
        // Make; a bare lambda would have a type of its own. The expected width is 612 * 900 / 792
        // = 695.45, cut to 695. A single page leaves the page count text empty.
        QTest::newRow("one page") << "one.pdf" << Make([](auto& p) { writePdf(p, {letter}); })
                                  << Status::thumbnail << "" << QSize(695, 900) << "PDF" << 280;
        QTest::newRow("two pages") << "two.pdf" << Make([](auto& p) {
            writePdf(p, {letter, letter});
        }) << Status::thumbnail << "2 pages"
                                   << QSize(695, 900) << "PDF" << 280;
        // The limit of 2 turns 100 by 50 points into 200 by 100 pixels, though the box has room
        // for much more.
        QTest::newRow("tiny page at twice its size")
            << "tiny.pdf" << Make([](auto& p) { writePdf(p, {QSizeF(100, 50)}); }) << Status::thumbnail << ""
            << QSize(200, 100) << "PDF" << 280;
        // The label and the height stay those of a PDF although the load fails, so the card does
        // not change size when a document turns out to be unreadable.
        QTest::newRow("damaged PDF") << "damaged.pdf" << Make([](auto& p) {
            writeBytes(p, "%PDF-1.7\n1 0 obj << /Type /Cat");
        }) << Status::failed << "" << QSize()
                                     << "PDF" << 280;
        // The bytes are the signature of a zip archive, which is what a docx is. With no session
        // bus there is no thumbnailer to ask and nothing is in the cache, so the card ends as
        // failed.
        QTest::newRow("docx without a thumbnailer")
            << "report.docx" << Make([](auto& p) { writeBytes(p, std::string("PK\x03\x04", 4) + "word/"); })
            << Status::failed << "" << QSize() << "DOCX" << 200;
        // Pictures get a wider box than PDF pages: 1440 / 3000 = 0.48, which makes 3000 by 1000
        // into 1440 by 480.
        QTest::newRow("large picture, fitted") << "photo.png" << Make([](auto& p) {
            writePicture(p, {3000, 1000}, Qt::red);
        }) << Status::thumbnail << "" << QSize(1440, 480)
                                               << "Image" << 200;
        // An SVG is drawn at the size of the box instead of being held to twice its own: 30 by 20
        // grows 48 times, to 1440 by 960.
        QTest::newRow("SVG drawn to the box")
            << "mark.svg" << Make([](auto& p) { writeBytes(p, svgDrawing(30, 20, "green")); })
            << Status::thumbnail << "" << QSize(1440, 960) << "SVG" << 200;
        // The maker writes nothing, so the path names no file. The load must end as failed and not
        // stay at loading.
        QTest::newRow("missing PDF") << "gone.pdf" << Make([](auto&) {}) << Status::failed << "" << QSize()
                                     << "PDF" << 280;
    }
    void cardsShowWhatTheirDocumentGives() {
        QFETCH(QString, name);
        QFETCH(std::function<void(const std::filesystem::path&)>, make);
        QFETCH(Status, status);
        QFETCH(QString, pages);
        QFETCH(QSize, thumbnail);
        QFETCH(QString, label);
        QFETCH(int, height);
        Desk desk;
        const auto path = desk.dir / name.toStdString();
        make(path);
        auto card = desk.card(path);
        // This is read before the event loop runs again, so the result cannot have been delivered
        // yet. Even a missing file starts as loading.
        QCOMPARE(card->status(), Status::loading);
        QVERIFY(Desk::settled(*card));
        QCOMPARE(card->status(), status);
        QCOMPARE(card->pageCountText(), pages);
        // A default QSize is -1 by -1 and marks a row without a thumbnail, while an empty image
        // reports 0 by 0. The expected size is converted so that the two compare equal.
        QCOMPARE(card->thumbnail().size(), thumbnail.isValid() ? thumbnail : QSize(0, 0));
        QCOMPARE(card->kindLabel(), label);
        QCOMPARE(card->previewHeight(), height);
    }

    void aCardWithoutATitleShowsAndHandsOnTheFileName() {
        Desk desk;
        const auto path = desk.pdf("Quarterly Report.pdf", {letter});
        QList<MediaItem> opened;
        for (const QString& title : {QString(), QStringLiteral("The report")}) {
            auto card = desk.card(path, title);
            connect(card.get(), &DocumentCardModel::opened, this,
                    [&](const MediaItem& item) { opened << item; });
            // The card is opened without waiting for its load, so the item it hands on has to be
            // complete from the target and the title alone.
            card->open();
        }
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[0].title(), QStringLiteral("Quarterly Report.pdf"));
        QCOMPARE(opened[1].title(), QStringLiteral("The report"));
        QCOMPARE(opened[0].kind(), MediaItem::Kind::document);
        QCOMPARE(opened[0].url(), QUrl::fromLocalFile(QString::fromStdString(path.string())));
    }

    void aLoadReplacedByANewerOneNeverShows() {
        Desk desk;
        // Both executors are run by hand, so the test alone decides when a page is drawn and when
        // its result reaches the card.
        auto reversed = std::make_shared<ReversingExecutor>();
        auto main = std::make_shared<ManualExecutor>();
        desk.services.executors = {main, reversed};
        const auto wide = desk.pdf("wide.pdf", {QSizeF(300, 100)});
        const auto tall = desk.pdf("tall.pdf", {letter});
        DocumentCardModel card;
        card.setServices(desk.services);
        card.setTarget(QString::fromStdString(wide.string()));
        card.componentComplete();
        // The second target is set while the first load still waits in the queue, so both are
        // pending when runAll() starts.
        card.setTarget(QString::fromStdString(tall.string()));
        // The tall page is drawn first, the wide one after it.
        reversed->runAll();
        main->runPending();
        QCOMPARE(card.status(), Status::thumbnail);
        // The size tells which page won. The wide page of 300 by 100 points would be held to twice
        // its size and show as 600 by 200.
        QCOMPARE(card.thumbnail().size(), QSize(695, 900));
        // The same file written another way keeps what was made for it.
        card.setTarget(QStringLiteral("file://") + QString::fromStdString(tall.string()));
        // Neither executor has run since the target was set again, so a restarted load would still
        // be at loading here.
        QCOMPARE(card.status(), Status::thumbnail);
    }

    // Nothing is fetched for a web document: it shows its kind at once and opens in the browser.
    void aWebDocumentIsNeverFetchedAndOpensInTheBrowser() {
        Desk desk;
        FakeHttpServer server;
        DesktopRecorder desktop;
        const QString address = QString::fromStdString(server.baseUrl()) + QStringLiteral("/paper.pdf");
        DocumentCardModel card;
        card.setServices(desk.services);
        card.setTarget(address);
        card.componentComplete();
        // Checked without any wait: a web address goes straight to failed, the status in which a
        // card has no thumbnail and shows its kind. The kind comes from the ending of the address.
        QCOMPARE(card.status(), Status::failed);
        QCOMPARE(card.kindLabel(), QStringLiteral("PDF"));
        QCOMPARE(card.menuItems(), (QStringList{"Open in Browser", "Copy Address"}));
        QSignalSpy opened(&card, &DocumentCardModel::opened);
        card.open();
        QCOMPARE(opened.size(), 0);
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl(address)});
        // A request would need a moment to arrive, so the test gives it 200 ms. Without the wait
        // the server's list could be empty just because nothing had reached it yet.
        QTest::qWait(200);
        QVERIFY(server.requests().empty());
    }

    // A tool's output opens its document in the default app, never the lightbox.
    void toolOutputOpensInTheDefaultApp() {
        Desk desk;
        DesktopRecorder desktop;
        const auto path = desk.pdf("out.pdf", {letter});
        auto card = desk.card(path);
        // With this off, open() passes the file to the desktop and does not emit opened. A card
        // left at its default emits opened, as the test of the titles shows.
        card->setOpensFullView(false);
        QSignalSpy opened(card.get(), &DocumentCardModel::opened);
        card->open();
        QCOMPARE(opened.size(), 0);
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    }

    // A path named like a document that is no regular file: the card and the reader fail, and the
    // GUI thread never waits for it. Should it wait on the pipe, the watch opens the pipe's other end
    // so the test fails instead of hanging.
    void pathsThatAreNoRegularFilesFailWithoutAStall() {
        Desk desk;
        const auto fifo = desk.dir / "x.pdf";
        // Opening a pipe for reading normally blocks until somebody opens it for writing, and
        // nobody does here. A plain open on the GUI thread would therefore hang.
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        // The link has a document's name but leads to a device that yields zero bytes without end,
        // so reading it to the end would never finish.
        std::filesystem::create_symlink("/dev/zero", desk.dir / "zero.pdf");
        std::filesystem::create_directory(desk.dir / "folder.png");
        // With O_NONBLOCK, opening a pipe for writing fails at once when nobody is reading, so the
        // watch cannot get stuck itself. If a reader is waiting, the open succeeds and releases
        // it. The path is captured by value.
        GuiStallWatch watch([fifo] {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
        });
        for (const char* name : {"x.pdf", "zero.pdf", "folder.png"}) {
            auto card = desk.card(desk.dir / name);
            QVERIFY(Desk::settled(*card));
            QCOMPARE(card->status(), Status::failed);
            QVERIFY(!card->pageCount());

            DocumentReaderModel reader;
            reader.setServices(desk.services);
            reader.setUrl(QUrl::fromLocalFile(QString::fromStdString((desk.dir / name).string())));
            reader.componentComplete();
            QTRY_COMPARE(reader.status(), DocumentReaderModel::Status::failed);
            QVERIFY(reader.pdfSource().isEmpty());
        }
        // The watch lives across the whole loop, so the limit holds for the card and the reader on
        // each of the three paths. The message gives the measured time when the check fails.
        QVERIFY2(watch.longest() < 250ms, qPrintable(QString::number(watch.longest().count()) + " ms"));
    }

    // The desktop's cached thumbnail serves a document the program cannot draw, unless it was made
    // for an older version of the file.
    void theDesktopsCacheServesOnlyCurrentThumbnails_data() {
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<Status>("status");
        QTest::newRow("current") << 0 << true << Status::thumbnail;
        QTest::newRow("stale") << 60 << true << Status::failed;
        QTest::newRow("none") << 0 << false << Status::failed;
    }
    void theDesktopsCacheServesOnlyCurrentThumbnails() {
        QFETCH(int, age);
        QFETCH(bool, cached);
        QFETCH(Status, status);
        Desk desk;
        const auto docx = desk.dir / "notes.docx";
        writeBytes(docx, "PK");
        if (cached) {
            // The thumbnail records the file's own modification time less the age. With an age of
            // 0 the two times match and it is used; with 60 it belongs to a version one minute
            // older and is refused.
            writeCachedThumbnail(desk.services.thumbnailsFolder, docx, modificationSeconds(docx) - age,
                                 Qt::magenta);
        }
        auto card = desk.card(docx);
        QVERIFY(Desk::settled(*card));
        QCOMPARE(card->status(), status);
        if (status == Status::thumbnail) {
            // The document itself has no drawable content, so a magenta pixel can only come from
            // the cached picture.
            QCOMPARE(card->thumbnail().pixelColor(10, 10), QColor(Qt::magenta));
        }
    }

    void theMenuOffersItsActionsInOrderAndCopyPathLeavesThePathAlone() {
        Desk desk;
        const auto path = desk.pdf("menu.pdf", {letter});
        QQuickView view;
        addViewModules(*view.engine());
        // The card made from QML below is handed no services by the test, so they are attached to
        // its engine before it is created.
        ViewServices::attach(*view.engine(), desk.services.executors, systemClock(),
                             ZoriPaths("/tmp", "/tmp"));
        QQmlComponent component(view.engine());
        component.setData(R"(
            import QtQuick
            import Kestrune.Shared
            DocumentCard { width: 420 }
        )",
                          QUrl(QStringLiteral("qrc:/tests/Card.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{QStringLiteral("target"), QString::fromStdString(path.string())}}));
        auto* card = qobject_cast<QQuickItem*>(made.get());
        QVERIFY2(card, qPrintable(component.errorString()));
        // The view takes over the item, hence the release(); the plain pointer in card stays
        // usable as long as the view lives.
        view.setContent(QUrl(), &component, made.release());
        view.resize(420, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(card->findChild<QQuickItem*>(QStringLiteral("thumbnail"))->isVisible());
        QCOMPARE(card->findChild<QQuickItem*>(QStringLiteral("documentPreview"))->height(), 280.0);

        // The clipboard is filled with three kinds of data first, so that anything left over
        // beside the copied path would show up in its formats. The clipboard takes ownership of
        // the object.
        QMimeData* rich = new QMimeData;
        rich->setHtml(QStringLiteral("<b>earlier</b>"));
        rich->setText(QStringLiteral("earlier"));
        rich->setImageData(QImage(4, 4, QImage::Format_RGB32));
        QGuiApplication::clipboard()->setMimeData(rich);

        QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(200, 150));
        auto* menu = card->findChild<QObject*>(QStringLiteral("documentMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("visible").toBool());
        QStringList labels;
        QQuickItem* copyPath = nullptr;
        // The entries are read through the menu's own itemAt, so the labels come in the order the
        // menu holds them. The item for Copy Path is kept to be triggered afterwards.
        for (int index = 0; index < menu->property("count").toInt(); ++index) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
            labels << item->property("text").toString();
            if (labels.last() == QStringLiteral("Copy Path")) {
                copyPath = item;
            }
        }
        QCOMPARE(labels,
                 (QStringList{"Open Full View", "Open in Default App", "Show in File Manager", "Copy Path"}));
        QMetaObject::invokeMethod(copyPath, "triggered");
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(copied->formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(copied->text(), QString::fromStdString(path.string()));
    }

    void theReaderShowsEachKindItsWay_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<DocumentReaderModel::View>("view");
        // This is the object name of the item that must become visible, and the words are its
        // text. Empty words mean that the text is not compared.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("words");
        using View = DocumentReaderModel::View;
        QTest::newRow("PDF") << "paper.pdf" << View::pdf << "pdfPages"
                             << "";
        // The view follows the kind of document, so a broken PDF keeps the pdf view and shows its
        // message there. A text file has no view of its own and ends with the same message.
        QTest::newRow("damaged PDF") << "damaged.pdf" << View::pdf << "unavailableTitle"
                                     << "Can't preview this file";
        QTest::newRow("picture") << "photo.png" << View::picture << "pictureReader"
                                 << "";
        QTest::newRow("SVG") << "mark.svg" << View::picture << "pictureReader"
                             << "";
        QTest::newRow("Word document without a thumbnail")
            << "notes.docx" << View::thumbnail << "openInDefaultApp"
            << "Open in Default App";
        QTest::newRow("text file") << "readme.txt" << View::unavailable << "unavailableTitle"
                                   << "Can't preview this file";
    }
    void theReaderShowsEachKindItsWay() {
        QFETCH(QString, name);
        QFETCH(DocumentReaderModel::View, view);
        QFETCH(QString, shown);
        QFETCH(QString, words);
        Desk desk;
        writePdf(desk.dir / "paper.pdf", {letter, letter});
        writeBytes(desk.dir / "damaged.pdf", "%PDF-1.7\n%%EOF");
        writePicture(desk.dir / "photo.png", {64, 32}, Qt::blue);
        writeBytes(desk.dir / "mark.svg", svgDrawing(30, 20, "green"));
        writeBytes(desk.dir / "notes.docx", "PK");
        writeBytes(desk.dir / "readme.txt", "hello");

        QQuickView window;
        addViewModules(*window.engine());
        ViewServices::attach(*window.engine(), desk.services.executors, systemClock(),
                             ZoriPaths("/tmp", "/tmp"));
        QQmlComponent component(window.engine());
        component.setData(
            "import QtQuick\nimport Kestrune.Shared\nDocumentReader { width: 640; height: 480 }\n",
            QUrl(QStringLiteral("qrc:/tests/Reader.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{QStringLiteral("url"),
              QUrl::fromLocalFile(QString::fromStdString((desk.dir / name.toStdString()).string()))}}));
        auto* reader = qobject_cast<QQuickItem*>(made.get());
        auto* model = reader->findChild<DocumentReaderModel*>();
        window.setContent(QUrl(), &component, made.release());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(model->view(), view);

        // Walks the tree of visual children level by level and returns the first visible item with
        // the name. A search by name alone could return a hidden item, and isVisible() is also
        // false when a parent is hidden.
        const auto visible = [&](const QString& objectName) -> QQuickItem* {
            QList<QQuickItem*> pending{reader};
            while (!pending.isEmpty()) {
                QQuickItem* item = pending.takeFirst();
                if (item->objectName() == objectName && item->isVisible()) {
                    return item;
                }
                pending += item->childItems();
            }
            return nullptr;
        };
        QQuickItem* item = nullptr;
        // The search is repeated on each try, because the item may appear only once the load has
        // ended. The assignment keeps the item found for the checks below.
        QTRY_VERIFY((item = visible(shown)));
        if (!words.isEmpty()) {
            QCOMPARE(item->property("text").toString(), words);
        }
        if (shown == QStringLiteral("pdfPages")) {
            // On Linux such a path names a file this process already holds open, so the view reads
            // that same file even if another one takes its place under the old name.
            QVERIFY(model->pdfSource().toLocalFile().startsWith(QStringLiteral("/proc/self/fd/")));
            QCOMPARE(item->property("document").value<QObject*>()->property("pageCount").toInt(), 2);
            // In one column fitted to the width, beside the scroll bar.
            QTRY_VERIFY(qAbs(item->property("renderScale").toDouble() - (640.0 - 24) / 612) < 0.001);
        }
    }
};

KESTRUNE_APP_TEST_MAIN(tst_documentpreview, DocumentPreviewTest)
#include "tst_documentpreview.moc"

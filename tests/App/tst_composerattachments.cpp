// The composer's attachments: chips appear at once and in order, are finished on the workers one at a
// time, find their chip again by id, and name the right file; the duplicate-drop window; the chips'
// menu actions.
#include "AppTestRegistry.hpp"
#include "UI/Session/Composer/AttachmentListModel.hpp"

#include "Support/Executor.hpp"
#include "support/TempDir.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <fstream>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// Encodes a one-colour picture to PNG bytes in memory. The tests tell pictures apart by their
// size, so callers give each one its own when it matters.
QByteArray png(QSize size, QColor colour = Qt::red) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// A baseline JPEG of `side` by `side` pixels of one colour, made without holding its pixels: an 8 by 8
// picture's one block group (MCU) written again for every group of the large one, a restart marker
// between each two, so each decodes alone as the first did.
QByteArray largeJPEG(int side) {
    // A picture of 8 by 8 fits in a single block group even when the encoder halves the colour
    // resolution, so its scan holds exactly one group to copy.
    QImage block(8, 8, QImage::Format_RGB32);
    block.fill(QColor(40, 120, 200));
    QByteArray small;
    QBuffer buffer(&small);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(block);
    // Reads a big-endian 16-bit number. The casts to quint8 matter because char may be signed, and
    // a byte of 0x80 or more would otherwise extend its sign over the high byte.
    const auto word = [&](qsizetype at) { return (quint8(small[at]) << 8) | quint8(small[at + 1]); };
    // The first two bytes are the start-of-image marker, which has no length field, so it is
    // copied before the walk over the segments begins.
    QByteArray large = small.left(2);
    int groupSide = 8;
    qsizetype at = 2;
    // Each pass handles one segment: 0xFF, a marker code, then a length that counts its own two
    // bytes but not the marker, hence the 2 + length used below.
    while (at + 4 <= small.size() && quint8(small[at]) == 0xFF) {
        const quint8 marker = quint8(small[at + 1]);
        const qsizetype length = word(at + 2);
        QByteArray segment = small.mid(at, 2 + length);
        // 0xC0 is the baseline frame header. From the start of the segment, height is at 5, width
        // at 7, the component count at 9, and three bytes per component follow from 10.
        if (marker == 0xC0) {
            // The frame: the large picture's size; its largest sampling factor sets the group's side.
            for (qsizetype field : {5, 7}) {
                // Height and width are stored high byte first: 12000 is 0x2EE0, so 0x2E goes first
                // and 0xE0 second.
                segment[field] = char(side >> 8);
                segment[field + 1] = char(side & 0xFF);
            }
            // The sampling byte is the second of a component's three, and its high half is the
            // horizontal factor. A factor of 2 gives a group side of 16. The vertical factor is
            // not read, so the groups are taken to be square.
            for (int component = 0; component < quint8(segment[9]); ++component)
                groupSide = std::max(groupSide, 8 * (quint8(segment[11 + 3 * component]) >> 4));
        }
        // The scan header comes last before the compressed data, which has no length of its own.
        // That data runs from the end of this segment to the two-byte end-of-image marker, which
        // is cut off here.
        if (marker == 0xDA) {
            const QByteArray scan = small.mid(at + 2 + length, small.size() - 2 - (at + 2 + length));
            // The inserted segment sets the restart interval to one group. It has to stand before
            // the scan header, or the decoder would not expect the markers written between the
            // groups.
            large += QByteArray::fromHex("FFDD00040001") + segment;
            // The division drops any remainder, so side must be a multiple of groupSide or the
            // picture ends up short of groups. For 12000 with a group side of 16 this is 750 * 750
            // = 562500 groups.
            const int groups = (side / groupSide) * (side / groupSide);
            for (int group = 0; group < groups; ++group) {
                // Restart markers count D0 to D7 and start over: group 1 is preceded by D0, group
                // 8 by D7, group 9 by D0 again. None stands before the first group. Each marker
                // resets the colour prediction, which is why identical bytes decode to the same
                // colour each time.
                if (group > 0)
                    large += QByteArray{"\xFF"} + char(0xD0 + (group - 1) % 8);
                large += scan;
            }
            return large + QByteArray::fromHex("FFD9");
        }
        large += segment;
        at += 2 + length;
    }
    // Reached when the walk ends without meeting a scan header; the caller then gets an empty
    // array.
    return {};
}

QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// A model on manual executors and a virtual clock, with a shown session in `workspace`.
struct Fixture {
    // Declared first because workspace is initialised from it, and so that the folder outlives the
    // other members on destruction.
    testkit::TempDir dir;
    // Jobs on this executor and on workers run only when a test calls runPending, so a test can
    // look at the chips between two steps.
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    // Time stands still until a test advances it, which makes the duplicate-drop window exact to
    // the millisecond.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    ShownSession session;
    // Declared after session and so destroyed before it, since showSession hands the model that
    // object's address.
    AttachmentListModel model;
    std::filesystem::path workspace = dir.path() / "proj";

    Fixture() {
        // Both Zori folders lie inside the temporary folder, so files written by the model go away
        // with the fixture.
        model.configure({{main, workers}, clock, ZoriPaths(dir.path() / "zori", dir.path() / "support")});
        // The tests write files straight into this folder, and an ofstream does not create missing
        // directories.
        std::filesystem::create_directories(workspace);
    }

    // A second call shows another session through the same ShownSession object. A test that never
    // calls this runs without a session.
    void showSession(const std::string& id, const std::filesystem::path& cwd) {
        SessionSnapshot snapshot;
        snapshot.summary.info = {id, cwd.string()};
        session.show(snapshot);
        model.setSession(&session);
    }

    // Repeats until one round runs nothing on either executor. A single round is not enough,
    // because finishing one picture on main can queue the next one on the workers.
    void pump() {
        while (workers->runPending() + main->runPending() > 0) {
        }
    }
    // Runs one worker step and what it posts back.
    void step() {
        workers->runPending();
        main->runPending();
    }

    // Display names in chip order, with a star after those still preparing, so one comparison
    // checks order and state together.
    QStringList names() const {
        QStringList names;
        for (const auto& a : model.attachments()) {
            names << QString::fromStdString(a.displayName) + (a.isPreparing ? "*" : "");
        }
        return names;
    }
    const ComposerAttachment& at(std::size_t i) const { return model.attachments().at(i); }

    // The clipboard takes ownership of mime, so it must come from new and must not be deleted by
    // the caller. Drops differ: there the data stays the caller's. The result is what paste leaves
    // for the text field.
    QVariant pasteMime(QMimeData* mime) {
        QGuiApplication::clipboard()->setMimeData(mime);
        return model.paste();
    }
};

} // namespace

// Each test builds its own Fixture, so executors, clock and folders start fresh. The system
// clipboard is shared between the tests, and each paste replaces its content first.
class ComposerAttachmentsTest : public QObject {
    Q_OBJECT

  private slots:
    void placeholdersAtOnceFinishedInOrder() {
        Fixture f;
        f.showSession("s1", f.workspace);
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before the drop names the file.
        std::ofstream(f.workspace / "a.png", std::ios::binary) << png({100, 50}).toStdString();
        std::ofstream(f.workspace / "notes.txt") << "n";
        std::ofstream(f.workspace / "b.png", std::ios::binary) << png({10, 10}).toStdString();
        auto* mime = new QMimeData;
        mime->setUrls({fileUrl(f.workspace / "a.png"), fileUrl(f.workspace / "notes.txt"),
                       fileUrl(f.workspace / "b.png")});
        f.model.acceptDeskDrop(*mime);
        // Deleted before any worker runs, so the model must have taken what it needs from the drop
        // by the time acceptDeskDrop returns.
        delete mime;
        // Before any worker ran: the two pictures preparing, then the file, in that order.
        QCOMPARE(f.names(), (QStringList{"a.png*", "b.png*", "notes.txt"}));
        QCOMPARE(f.model.preparingCount(), 2);
        // A file that is no picture needs no worker: its reference, relative to the session's
        // folder, is there at once.
        QCOMPARE(f.at(2).pathReference, std::optional<std::string>("notes.txt"));
        // One step at a time: the first picture finishes before the second starts.
        QCOMPARE(f.workers->runPending(), std::size_t(1));
        f.main->runPending();
        QCOMPARE(f.names(), (QStringList{"a.png", "b.png*", "notes.txt"}));
        // The longer side is brought to 72 and the shape kept: 100 by 50 becomes 72 by 36.
        QVERIFY(f.at(0).thumbnailJPEG);
        QCOMPARE(QImage::fromData(QByteArray(reinterpret_cast<const char*>(f.at(0).thumbnailJPEG->data()),
                                             qsizetype(f.at(0).thumbnailJPEG->size())))
                     .size(),
                 QSize(72, 36));
        // iVBOR is how the PNG signature begins in base64, so the URL carries real PNG bytes and
        // not only the right type.
        QVERIFY(f.at(0).dataURL->starts_with("data:image/png;base64,iVBOR"));
        f.pump();
        QCOMPARE(f.model.preparingCount(), 0);
        QCOMPARE(f.model.rowCount(), 3);
    }

    // A photo of more pixels than a decode may hold (12000 by 12000) is attached with its chip's
    // picture: decoded at the chip's size, never whole.
    void aPhotoOfAnySizeIsAttachedWithItsPicture() {
        Fixture f;
        f.showSession("s1", f.workspace);
        // As 32-bit pixels this picture would take 12000 * 12000 * 4 = 576,000,000 bytes, yet
        // neither building nor attaching it may need them at once.
        const QByteArray jpeg = largeJPEG(12000);
        QBuffer header;
        header.setData(jpeg);
        QVERIFY(header.open(QIODevice::ReadOnly));
        // Confirms that the patched frame header is read as intended, so a failure further down is
        // about attaching and not about the made-up file.
        QCOMPARE(QImageReader(&header).size(), QSize(12000, 12000));
        std::ofstream(f.workspace / "photo.jpg", std::ios::binary) << jpeg.toStdString();
        auto* mime = new QMimeData;
        mime->setUrls({fileUrl(f.workspace / "photo.jpg")});
        f.model.acceptDeskDrop(*mime);
        delete mime;
        f.pump();
        QCOMPARE(f.names(), QStringList{"photo.jpg"});
        QVERIFY(f.at(0).thumbnailJPEG);
        const QImage chip =
            QImage::fromData(QByteArray(reinterpret_cast<const char*>(f.at(0).thumbnailJPEG->data()),
                                        qsizetype(f.at(0).thumbnailJPEG->size())));
        QCOMPARE(chip.size(), QSize(72, 72));
        // Blue is 200 in the block's colour. The tolerance allows for the loss of two JPEG
        // encodings, the photo's and the chip's.
        QVERIFY(qAbs(chip.pixelColor(36, 36).blue() - 200) < 16);
        QVERIFY(f.at(0).dataURL->starts_with("data:image/jpeg;base64,"));
    }

    void removalWhilePreparingStaysRemoved() {
        Fixture f;
        auto* mime = new QMimeData;
        mime->setData("image/png", png({20, 20}));
        // An empty string, unlike an invalid QVariant, says that the clipboard was used but leaves
        // no text for the field.
        QCOMPARE(f.pasteMime(mime), QVariant(QString()));
        QCOMPARE(f.names(), QStringList{"clipboard.png*"});
        // The chip goes while its job is still queued. When the result comes back it finds no chip
        // with that id and must not add one.
        f.model.remove(QString::fromStdString(f.at(0).id));
        f.pump();
        QCOMPARE(f.model.rowCount(), 0);
    }

    void pastedPicturesWithoutSessionAreNotWritten() {
        Fixture f;
        auto* mime = new QMimeData;
        mime->setData("image/png", png({20, 20}));
        mime->setText("caption words");
        // The two halves of the clipboard part ways: the picture becomes a chip and the text is
        // returned for the field.
        QCOMPARE(f.pasteMime(mime), QVariant(QStringLiteral("caption words")));
        f.pump();
        // Without a session there is no folder to write into, so the picture lives only in the
        // data URL and has neither file nor path reference.
        QVERIFY(!f.at(0).fileURL);
        QVERIFY(!f.at(0).pathReference);
        QVERIFY(f.at(0).dataURL);
        QVERIFY(!std::filesystem::exists(f.dir.path() / "zori" / "sessions"));
        QCOMPARE(f.model.data(f.model.index(0), AttachmentListModel::TooltipRole).toString(),
                 QStringLiteral("Preview"));
        // With no file behind the chip, opening it shows the picture in the lightbox at its full
        // 20 by 20, not at chip size.
        f.model.open(QString::fromStdString(f.at(0).id));
        QCOMPARE(f.model.attachmentLightbox().kind(), MediaItem::Kind::image);
        QCOMPARE(f.model.attachmentLightbox().picture().size(), QSize(20, 20));
    }

    void twoPastesInOneSecondKeepBothPictures() {
        Fixture f;
        f.showSession("s1", f.workspace);
        auto* first = new QMimeData;
        first->setData("image/png", png({5, 5}, Qt::red));
        // The next paste replaces the clipboard before a worker has run, so the picture has to be
        // taken from it during this call.
        f.pasteMime(first);
        auto* second = new QMimeData;
        second->setData("image/png", png({6, 6}, Qt::blue));
        f.pasteMime(second);
        f.pump();
        QCOMPARE(f.model.rowCount(), 2);
        QVERIFY(f.at(0).fileURL && f.at(1).fileURL);
        // The clock has not moved between the pastes, so a file name built from the time alone
        // would make the second picture overwrite the first.
        QVERIFY(*f.at(0).fileURL != *f.at(1).fileURL);
        QCOMPARE(f.at(0).fileURL->parent_path(), ZoriPaths(f.dir.path() / "zori", f.dir.path() / "support")
                                                         .sessionDirectory(f.workspace.string(), "s1") /
                                                     "attachments");
        // Each chip names its own picture.
        QCOMPARE(QImage(QString::fromStdString(f.at(0).fileURL->string())).size(), QSize(5, 5));
        QCOMPARE(QImage(QString::fromStdString(f.at(1).fileURL->string())).size(), QSize(6, 6));
        // The attachments folder lies outside the workspace, so the reference is the full path
        // instead of a relative one.
        QCOMPARE(f.at(1).pathReference, f.at(1).fileURL->string());
    }

    void theFolderIsTheOneShownWhenTheSourceFired() {
        Fixture f;
        f.showSession("s1", f.workspace);
        const auto file = f.workspace / "src" / "a.txt";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "a";
        auto* mime = new QMimeData;
        // A file in a subfolder and the session's folder itself, which are referred to as
        // "src/a.txt" and ".".
        mime->setUrls({fileUrl(file), fileUrl(f.workspace)});
        f.pasteMime(mime);
        // Another session is shown before the work finishes.
        f.showSession("s2", f.dir.path() / "other");
        // Had the paths been resolved against the folder shown by now, neither would lie inside it
        // and the references below would differ.
        f.pump();
        QCOMPARE(f.at(0).pathReference, std::optional<std::string>("src/a.txt"));
        QCOMPARE(f.at(1).pathReference, std::optional<std::string>("."));
        QCOMPARE(f.at(1).displayName, std::string("proj"));
    }

    // A drop may also reach the text field as a paste, so a paste soon after a drop is checked
    // against it. Here the drop goes to acceptDeskDrop and the later paste through the clipboard.
    void duplicateDropWindow() {
        struct Case {
            const char* name;
            bool dropFiles;     // the drop on the column carried files (else a picture only)
            bool pasteSameFile; // the later paste names the dropped file (else carries a picture)
            std::chrono::milliseconds after;
            int chipsAdded;
        };
        // The window is open at its end: 599 ms after the drop the same file adds no chip, at 600
        // ms it adds one. After a file drop a picture within the window is taken for the same
        // content, while after a picture drop it counts as new.
        const std::vector<Case> cases{
            {"same file within the window", true, true, 599ms, 0},
            {"same file after the window", true, true, 600ms, 1},
            {"picture after a file drop", true, false, 100ms, 0},
            {"picture after a picture drop", false, false, 100ms, 1},
        };
        for (const Case& c : cases) {
            // A new fixture for each case, so that no earlier drop or advanced clock reaches into
            // the next one.
            Fixture f;
            const auto file = f.workspace / "a.txt";
            std::ofstream(file) << "a";
            QMimeData drop;
            if (c.dropFiles) {
                drop.setUrls({fileUrl(file)});
            } else {
                drop.setData("image/png", png({3, 3}));
            }
            f.model.acceptDeskDrop(drop);
            f.pump();
            // Counted once the drop is finished, so the difference below is what the paste alone
            // added.
            const int before = f.model.rowCount();
            f.clock->advance(c.after);
            auto* paste = new QMimeData;
            if (c.pasteSameFile) {
                paste->setUrls({fileUrl(file)});
            } else {
                paste->setData("image/png", png({4, 4}));
            }
            f.pasteMime(paste);
            f.pump();
            QVERIFY2(f.model.rowCount() - before == c.chipsAdded, c.name);
        }
        // Two drops of one file on the column are two chips.
        Fixture f;
        // The window holds back pastes only: with the clock standing still, the second drop of the
        // same file still makes its own chip.
        const auto file = f.workspace / "a.txt";
        std::ofstream(file) << "a";
        QMimeData drop;
        drop.setUrls({fileUrl(file)});
        f.model.acceptDeskDrop(drop);
        f.model.acceptDeskDrop(drop);
        QCOMPARE(f.model.rowCount(), 2);
    }

    void aPasteAnnouncesAtOnceADropWhenItsPicturesAreReady() {
        Fixture f;
        QSignalSpy ingested(&f.model, &AttachmentListModel::attachmentsIngested);
        auto* paste = new QMimeData;
        paste->setData("image/png", png({4, 4}));
        f.pasteMime(paste);
        // The signal comes while the chip is still preparing, before any worker has run.
        QCOMPARE(ingested.size(), 1);
        f.pump();
        f.clock->advance(1s);
        QMimeData drop;
        drop.setData("image/png", png({4, 4}));
        f.model.acceptDeskDrop(drop);
        // The drop's placeholder is already there, but its signal waits for the picture, so the
        // count stays at 1 until the pump.
        QCOMPARE(ingested.size(), 1);
        f.pump();
        QCOMPARE(ingested.size(), 2);
    }

    void textOnlyDropAddsNothing() {
        Fixture f;
        QSignalSpy ingested(&f.model, &AttachmentListModel::attachmentsIngested);
        QMimeData drop;
        drop.setText("just words");
        f.model.acceptDeskDrop(drop);
        QCOMPARE(f.model.rowCount(), 0);
        QCOMPARE(ingested.size(), 0);
        // A clipboard of text alone is the field's to paste.
        auto* text = new QMimeData;
        text->setText("typed");
        QCOMPARE(f.pasteMime(text), QVariant(QStringLiteral("typed")));
        // An empty clipboard gives an invalid QVariant, which differs from the empty string
        // returned when a picture was taken.
        QCOMPARE(f.pasteMime(new QMimeData), QVariant());
    }

    void menuActions() {
        Fixture f;
        const auto file = f.workspace / "notes.txt";
        std::ofstream(file) << "n";
        QMimeData drop;
        drop.setUrls({fileUrl(file)});
        f.model.acceptDeskDrop(drop);
        // Copied out of the attachment because the actions find their chip by id, and the
        // reference from at() does not outlast the removal.
        const QString id = QString::fromStdString(f.at(0).id);
        // The "-" entry stands for a separator. No pump is needed first, as a plain file is
        // complete as soon as it is dropped.
        QCOMPARE(f.model.data(f.model.index(0), AttachmentListModel::MenuItemsRole).toStringList(),
                 (QStringList{"Show in File Manager", "Copy Path", "-", "Remove"}));
        f.model.copyPath(id);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(file.string()));
        f.model.remove(id);
        QCOMPARE(f.model.rowCount(), 0);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_composerattachments, ComposerAttachmentsTest)
#include "tst_composerattachments.moc"

// What a paste or drop offers, read from MIME data, and what it becomes: images read and converted,
// files kept, text beside files filtered; the files the attachments write; the lightbox items.
#include "AppTestRegistry.hpp"
#include "UI/Session/Composer/AttachmentChips.hpp"
#include "UI/Session/Composer/AttachmentFiles.hpp"
#include "UI/Session/Composer/AttachmentPayload.hpp"
#include "UI/Session/Composer/ClipboardCapture.hpp"
#include "UI/Shared/MediaPreview/ImageDecoding.hpp"
#include "UI/Shared/MediaPreview/MediaItem.hpp"

#include "Support/Dates.hpp"
#include "Support/Files.hpp"
#include "support/TempDir.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QtTest>

#include <libheif/heif.h>

#include <cstring>
#include <fstream>

#include <unistd.h>

using namespace kestrune;

namespace {

// Builds a one-colour picture in memory, so the tests need no fixture files. RGB32 has no alpha
// channel, so the same image can be written as PNG, TIFF or JPEG.
QByteArray encoded(const QSize& size, const char* format, QColor colour = Qt::red) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        // Ends the whole run: without this format's writer the fixture would be empty, and the
        // later checks would say nothing about the code under test.
        qFatal("cannot write %s", format);
    }
    return bytes;
}

// A HEIC file when this libheif can encode one.
std::optional<QByteArray> encodedHeic(const QSize& size) {
    // libheif is a C interface, so the context, encoder and image are released by hand, on the
    // early return as well as at the end.
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return std::nullopt;
    }
    heif_image* image = nullptr;
    heif_image_create(size.width(), size.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    // The plane has to be added before its pixels can be asked for below; 8 is the bits per
    // channel.
    heif_image_add_plane(image, heif_channel_interleaved, size.width(), size.height(), 8);
    int stride = 0;
    std::uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // A row may be padded, so the fill covers stride times height rather than width times 3. With
    // 0x80 in each channel the picture is an even mid grey.
    std::memset(pixels, 0x80, std::size_t(stride) * std::size_t(size.height()));
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    heif_writer writer{};
    writer.writer_api_version = 1;
    // A lambda without captures converts to the C function pointer libheif wants. The target array
    // therefore travels through the user pointer: `out` is the `&bytes` handed to
    // heif_context_write below.
    writer.write = [](heif_context*, const void* data, size_t size, void* out) {
        static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    QByteArray bytes;
    heif_context_write(context, &writer, &bytes);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    // An encode that wrote nothing counts as no encoder, so the caller skips instead of testing an
    // empty file.
    return bytes.isEmpty() ? std::nullopt : std::optional(bytes);
}

QUrl localFileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// Makes the parent folders first, then replaces whatever the file held. The stream is a temporary,
// so it is flushed and closed before the function returns and the file can be read at once.
void writeBytes(const std::filesystem::path& path, const QByteArray& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// The CRC that PNG chunks carry, worked out bit by bit without a table: it starts from all ones,
// runs over the reflected polynomial and is inverted at the end.
std::uint32_t crc32(const char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in just for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Gives 0 x 0 when the bytes do not decode, because a null QImage has that size.
QSize jpegSize(const QByteArray& jpeg) {
    return QImage::fromData(jpeg, "JPEG").size();
}

} // namespace

// Each slot builds its own fixtures, in a temporary folder where it needs files, and the class
// holds no state, so the tests can run alone or in any order.
class ComposerCaptureTest : public QObject {
    Q_OBJECT

  private slots:
    // Text is dropped as a whole or kept as a whole. It goes when its lines are absolute paths,
    // "~/" paths or file URLs, with blank lines and surrounding spaces allowed between them; one
    // line of another sort keeps everything, path lines included.
    void pathLinesBesideFilesAreDropped() {
        struct Case {
            QString text;
            std::optional<QString> kept;
        };
        // "/tmp/a.png\nsee this" comes back unchanged because of its second line, and
        // "a.png\nb.png" because bare names are not paths. Spaces alone are kept, while an empty
        // string gives no text.
        const std::vector<Case> cases{
            {"/tmp/a.png", std::nullopt},
            {"file:///tmp/a.png\r\n~/b.txt\n", std::nullopt},
            {"  /tmp/a.png\t\n\u2028/tmp/b", std::nullopt},
            {"a.png\nb.png", "a.png\nb.png"},
            {"/tmp/a.png\nsee this", "/tmp/a.png\nsee this"},
            {"   ", "   "},
            {"", std::nullopt},
        };
        for (const Case& c : cases) {
            QCOMPARE(withoutPathLines(c.text), c.kept);
        }
    }

    // Each case starts from a fresh QMimeData, since formats set on one object add up and would
    // leak into the next case.
    void clipboardCaptureTable() {
        testkit::TempDir dir;
        // Neither file is written to disk: the capture works from the URLs and does not need the
        // files to exist.
        const QUrl a = localFileUrl(dir.path() / "a.txt");
        const QUrl b = localFileUrl(dir.path() / "b.txt");
        const QByteArray png = encoded({4, 4}, "png");
        const QByteArray tiff = encoded({4, 4}, "tiff");

        // Only text naming a file: the filter applies only beside files or pictures.
        QMimeData onlyPath;
        onlyPath.setText("/tmp/a.txt");
        RawCapture captured = captureClipboard(onlyPath);
        QCOMPARE(captured.text, std::optional<QString>("/tmp/a.txt"));
        QVERIFY(!captured.hasFilesOrImages());

        // Two files and their bare names: both files in order, and the names stay.
        QMimeData twoFiles;
        twoFiles.setUrls({a, b});
        twoFiles.setText("a.txt\nb.txt");
        captured = captureClipboard(twoFiles);
        QCOMPARE(captured.fileURLs, (QList<QUrl>{a, b}));
        QCOMPARE(captured.text, std::optional<QString>("a.txt\nb.txt"));

        // A picture and its path as text: the picture, no text.
        QMimeData shot;
        shot.setData("image/png", png);
        // This text is a lone path line, so beside a picture it is dropped, whereas the same sort
        // of text alone was kept in the first case.
        shot.setText("/home/me/shot.png");
        captured = captureClipboard(shot);
        QCOMPARE(captured.pngData, png);
        QCOMPARE(captured.text, std::nullopt);

        // Text and TIFF: the text stays, the TIFF is held (PNG would take its place).
        QMimeData tiffAndText;
        tiffAndText.setData("image/tiff", tiff);
        tiffAndText.setText("see this");
        captured = captureClipboard(tiffAndText);
        QCOMPARE(captured.tiffData, tiff);
        QCOMPARE(captured.text, std::optional<QString>("see this"));
        // The same object gains a PNG, so that is the one difference from the capture before,
        // which did hold the TIFF.
        tiffAndText.setData("image/png", png);
        QVERIFY(captureClipboard(tiffAndText).tiffData.isEmpty());

        // One file twice (with a dot component), and the file manager's copy list ignored once
        // text/uri-list named files.
        QMimeData twice;
        // The two URLs differ as strings, since joining the path keeps the "." component; they
        // count as one file only if paths are compared in a normal form.
        twice.setUrls({a, localFileUrl(dir.path() / "." / "a.txt")});
        // The list names b, not a, so b would turn up in the result if this format were read as
        // well.
        twice.setData("x-special/gnome-copied-files", "copy\n" + b.toEncoded());
        QCOMPARE(captureClipboard(twice).fileURLs, QList<QUrl>{a});

        // The file manager's copy list alone: its URLs, never its bare paths.
        QMimeData copied;
        // The first line is the file manager's verb, not a file. After it come a, a bare path and
        // a again, so one expected entry shows both that the bare path is skipped and that the
        // repeat is removed.
        copied.setData("x-special/gnome-copied-files",
                       "copy\n" + a.toEncoded() + "\n/tmp/bare.txt\n" + a.toEncoded());
        QCOMPARE(captureClipboard(copied).fileURLs, QList<QUrl>{a});
        QMimeData barePaths;
        barePaths.setData("x-special/gnome-copied-files", "copy\n/tmp/bare.txt");
        QVERIFY(captureClipboard(barePaths).fileURLs.isEmpty());

        // Spaces alone beside a file stay.
        QMimeData spaces;
        spaces.setUrls({a});
        spaces.setText("   ");
        QCOMPARE(captureClipboard(spaces).text, std::optional<QString>("   "));

        // Rich text alone is made plain.
        QMimeData rich;
        // No plain text is set, so the expected words can come from nowhere but the HTML, with its
        // tags removed.
        rich.setHtml("<p><b>bold</b> words</p>");
        QCOMPARE(captureClipboard(rich).text, std::optional<QString>("bold words"));

        // A folder named Photos is an ordinary folder.
        QMimeData photos;
        const QUrl cat = localFileUrl("/home/u/Photos/cat.png");
        photos.setUrls({cat});
        QCOMPARE(captureClipboard(photos).fileURLs, QList<QUrl>{cat});
    }

    // A drop is stricter than a paste: once it names files, the picture and the text beside them
    // are left out, even text that is no path.
    void dropCaptureTable() {
        testkit::TempDir dir;
        const QUrl a = localFileUrl(dir.path() / "a.txt");
        const QByteArray jpeg = encoded({4, 4}, "jpeg");
        const QByteArray tiff = encoded({4, 4}, "tiff");

        QMimeData files;
        files.setUrls({a, a});
        files.setData("image/png", encoded({2, 2}, "png"));
        // Not a path line, so its absence below comes from the drop's own rule and not from the
        // path filter that a paste applies.
        files.setText("dropped words");
        RawCapture captured = captureDrop(files);
        QCOMPARE(captured.fileURLs, QList<QUrl>{a});
        QVERIFY(captured.pngData.isEmpty());
        QCOMPARE(captured.text, std::nullopt);

        // A generic image goes into the PNG slot, and the payload calls it clipboard.png.
        QMimeData generic;
        generic.setData("image/jpeg", jpeg);
        captured = captureDrop(generic);
        QCOMPARE(captured.pngData, jpeg);
        AttachmentPayload payload = attachmentPayload(captured);
        QCOMPARE(payload.images.size(), std::size_t(1));
        // The comparison is with the very bytes that were dropped: a picture in this slot passes
        // through without being encoded again.
        QCOMPARE(payload.images[0], (ImagePayload{jpeg, "image/png", "clipboard.png"}));

        QMimeData tiffOnly;
        tiffOnly.setData("image/tiff", tiff);
        QCOMPARE(captureDrop(tiffOnly).tiffData, tiff);
    }

    // Five files take three routes: the JPEG is passed on byte for byte, the TIFF is converted to
    // PNG and renamed, and the other three stay plain file URLs in their first order.
    void payloadReadsAndConvertsImages() {
        testkit::TempDir dir;
        const QByteArray jpeg = encoded({8, 6}, "jpeg");
        writeBytes(dir.path() / "photo.jpg", jpeg);
        writeBytes(dir.path() / "scan.tiff", encoded({8, 6}, "tiff"));
        writeBytes(dir.path() / "notes.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        // Has a picture's name but no bytes, while missing.gif below is never written at all.
        // Neither can be read as an image, and both must survive as files rather than vanish from
        // the payload.
        writeBytes(dir.path() / "broken.png", "");
        RawCapture capture;
        capture.fileURLs = {localFileUrl(dir.path() / "photo.jpg"), localFileUrl(dir.path() / "scan.tiff"),
                            localFileUrl(dir.path() / "notes.svg"), localFileUrl(dir.path() / "broken.png"),
                            localFileUrl(dir.path() / "missing.gif")};
        capture.pngData = encoded({2, 2}, "png");
        // The capture is filled in by hand, without captureClipboard, so the missing text at the
        // end shows that attachmentPayload drops path lines itself.
        capture.text = "/tmp/x.png";
        AttachmentPayload payload = attachmentPayload(capture);
        QCOMPARE(payload.images.size(), std::size_t(2));
        QCOMPARE(payload.images[0], (ImagePayload{jpeg, "image/jpeg", "photo.jpg"}));
        QCOMPARE(payload.images[1].mimeType, QStringLiteral("image/png"));
        QCOMPARE(payload.images[1].suggestedName, QStringLiteral("scan.png"));
        // The first four bytes of the PNG signature prove a real conversion, not just a new name
        // and type. The hex escape ends before the P, which is no hex digit.
        QVERIFY(payload.images[1].data.startsWith("\x89PNG"));
        // Image files found: the picture data is not used; an unreadable image stays a file.
        QCOMPARE(payload.fileURLs,
                 (QList<QUrl>{localFileUrl(dir.path() / "notes.svg"), localFileUrl(dir.path() / "broken.png"),
                              localFileUrl(dir.path() / "missing.gif")}));
        QCOMPARE(payload.text, std::nullopt);

        // A TIFF that does not decode is kept as it is.
        RawCapture badTiff;
        badTiff.tiffData = "II*\0garbage";
        payload = attachmentPayload(badTiff);
        QCOMPARE(payload.images.at(0), (ImagePayload{badTiff.tiffData, "image/tiff", "clipboard.tiff"}));
        RawCapture goodTiff;
        goodTiff.tiffData = encoded({3, 3}, "tiff");
        QCOMPARE(attachmentPayload(goodTiff).images.at(0).suggestedName, QStringLiteral("clipboard.png"));
    }

    // Checks the conversion from a real HEIC file, made at run time, and skips where libheif
    // cannot encode one.
    void heicBecomesPng() {
        std::optional<QByteArray> heic = encodedHeic({16, 16});
        if (!heic) {
            QSKIP("this libheif has no HEVC encoder to make the fixture");
        }
        testkit::TempDir dir;
        // The ending is in capitals on purpose: the type must be recognised whatever the case, and
        // the whole ending replaced, giving photo.png.
        writeBytes(dir.path() / "photo.HEIC", *heic);
        std::optional<ImagePayload> payload =
            imagePayloadFromFile(QString::fromStdString((dir.path() / "photo.HEIC").string()));
        // Must come before the payload is dereferenced: a failed check returns from the test here.
        QVERIFY(payload);
        QCOMPARE(payload->suggestedName, QStringLiteral("photo.png"));
        QCOMPARE(payload->mimeType, QStringLiteral("image/png"));
        QCOMPARE(QImage::fromData(payload->data, "PNG").size(), QSize(16, 16));
    }

    // The second argument bounds the longer side, and the other side follows in proportion. At 300
    // x 600 the factor is 72 / 600 = 0.12, which gives 36 x 72; 50 x 40 is already within the
    // bound and keeps its size.
    void thumbnailsShrinkButNeverGrow() {
        // In proportion the height would be 10 x 72 / 1000 = 0.72 pixels; it has to come out as 1,
        // because an image with no height cannot be written.
        QCOMPARE(jpegSize(*downscaledJPEG(encoded({1000, 10}, "png"), 72)), QSize(72, 1));
        QCOMPARE(jpegSize(*downscaledJPEG(encoded({50, 40}, "png"), 72)), QSize(50, 40));
        QCOMPARE(jpegSize(*downscaledJPEG(encoded({300, 600}, "png"), 72)), QSize(36, 72));
        QCOMPARE(downscaledJPEG("not an image", 72), std::nullopt);
    }

    void oversizedImagesAreRefused() {
        // A PNG header claiming 60000 x 60000 pixels: refused before anything is allocated.
        QByteArray png = encoded({1, 1}, "png");
        // In a PNG the width stands at bytes 16 to 19 and the height at 20 to 23, high byte first.
        // 0xEA60 is 234 x 256 + 96 = 60000.
        png[16] = 0;
        png[17] = 0;
        png[18] = char(0xEA);
        png[19] = char(0x60);
        png[20] = 0;
        png[21] = 0;
        png[22] = char(0xEA);
        png[23] = char(0x60);
        // The header chunk's checksum (over its type and data) made right again.
        const std::uint32_t crc = crc32(png.constData() + 12, 17);
        for (int i = 0; i < 4; ++i) {
            // Stored high byte first: the shifts run 24, 16, 8, 0.
            png[29 + i] = char(crc >> (24 - 8 * i));
        }
        QBuffer buffer(&png);
        buffer.open(QIODevice::ReadOnly);
        // Shows that the patched header is well formed and its size readable, so the refusal on
        // the next line is due to the size and not to a damaged file. Asking for the size does not
        // decode the pixels.
        QCOMPARE(QImageReader(&buffer).size(), QSize(60000, 60000));
        QCOMPARE(decodeImage(png), std::nullopt);
    }

    // The scheme and the ";base64" mark are matched in lower case exactly, and an empty payload
    // gives no image. The media type may be left out.
    void imageFromDataURITable() {
        const QByteArray png = encoded({3, 2}, "png");
        const std::string base64 = png.toBase64().toStdString();
        QCOMPARE(imageFromDataURI("data:image/png;base64," + base64)->size(), QSize(3, 2));
        // A line break inside the Base64 is skipped, as in wrapped text.
        QCOMPARE(imageFromDataURI("data:;base64," + base64.substr(0, 10) + "\n" + base64.substr(10))->size(),
                 QSize(3, 2));
        // Without ";base64" the payload is percent-decoded instead. The expected 5 x 4 comes from
        // the SVG's own width and height.
        QCOMPARE(imageFromDataURI(
                     "data:image/svg+xml,%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22%20"
                     "width%3D%225%22%20height%3D%224%22%2F%3E")
                     ->size(),
                 QSize(5, 4));
        QCOMPARE(imageFromDataURI("DATA:image/png;base64," + base64), std::nullopt);
        QCOMPARE(imageFromDataURI("data:image/png;base64,"), std::nullopt);
        QCOMPARE(imageFromDataURI("data:image/png;BASE64," + base64), std::nullopt);
    }

    // An id and equality answer different questions for a picture: the id follows the QImage
    // instance, while equality compares pixels and title.
    void mediaItemIdentityAndEquality() {
        const QImage picture = QImage::fromData(encoded({2, 2}, "png"));
        // Decoded a second time from equal bytes, so it has the same pixels as `picture` but is a
        // separate image: a different id, yet an equal item.
        const QImage samePixels = QImage::fromData(encoded({2, 2}, "png"));
        const QImage otherPixels = QImage::fromData(encoded({2, 2}, "png", Qt::blue));
        const MediaItem a = MediaItem::image(picture, "shot");
        QCOMPARE(MediaItem::image(picture, "shot").id(), a.id());
        QVERIFY(MediaItem::image(samePixels, "shot").id() != a.id());
        QVERIFY(MediaItem::image(samePixels, "shot") == a);
        QVERIFY(!(MediaItem::image(otherPixels, "shot") == a));
        QVERIFY(!(MediaItem::image(picture, "other") == a));

        // An SVG item is built from text, so two made from the same source and title share their
        // id as well.
        QCOMPARE(MediaItem::svg("<svg/>", "d").id(), MediaItem::svg("<svg/>", "d").id());
        QVERIFY(MediaItem::svg("<svg/>", "d") == MediaItem::svg("<svg/>", "d"));
        QVERIFY(MediaItem::svg("<svg/>", "d").id().startsWith("svg:d:"));

        const QUrl address = QUrl::fromLocalFile("/tmp/r.pdf");
        const MediaItem url = MediaItem::url(address, "r");
        const MediaItem document = MediaItem::document(address, "r");
        // Address and title are the same, so the kind alone must keep the two items apart. Their
        // ids differ too: one holds the full URL, the other the bare path.
        QVERIFY(!(url == document));
        QCOMPARE(url.id(), QStringLiteral("url:r:file:///tmp/r.pdf"));
        QCOMPARE(document.id(), QStringLiteral("doc:r:/tmp/r.pdf"));
        QVERIFY(!MediaItem().present());
    }

    // A path inside the session's folder becomes relative to it, and the folder itself becomes
    // "."; a trailing slash on either side changes nothing. With no folder, or an empty one, the
    // path stays as it is.
    void pathReferenceTable() {
        struct Case {
            std::string path;
            std::optional<std::string> folder;
            std::string reference;
        };
        // "/home/u/proj-old" begins with the same letters as "/home/u/proj" but is another folder,
        // so the match has to be on whole path components, not on a text prefix.
        const std::vector<Case> cases{
            {"/home/u/proj/src/a.txt", "/home/u/proj", "src/a.txt"},
            {"/home/u/proj/src/a.txt", "/home/u/proj/", "src/a.txt"},
            {"/home/u/proj", "/home/u/proj", "."},
            {"/home/u/proj/", "/home/u/proj", "."},
            {"/home/u/proj-old/a.txt", "/home/u/proj", "/home/u/proj-old/a.txt"},
            {"/elsewhere/a.txt", "/home/u/proj", "/elsewhere/a.txt"},
            {"/home/u/proj/a.txt", "", "/home/u/proj/a.txt"},
            {"/home/u/proj/a.txt", std::nullopt, "/home/u/proj/a.txt"},
            {"/a.txt", "/", "a.txt"},
        };
        for (const Case& c : cases) {
            QCOMPARE(attachmentPathReference(c.path, c.folder), c.reference);
        }
    }

    void writtenAttachmentsNeverOverwrite() {
        testkit::TempDir dir;
        // Not created here: the first writeNewAttachment has to make the folder.
        const auto folder = dir.path() / "attachments";
        // The extra 0.75 s shows that the time is cut to whole seconds: rounding would put
        // 1767225601 in the names.
        const Date now = dateFromSeconds(1767225600.75);
        // One time for all five writes forces the names to clash. The number then goes before the
        // extension, starting at 2, or at the end when the name has none.
        auto first = writeNewAttachment(folder, "clipboard.png", "one", now);
        auto second = writeNewAttachment(folder, "clipboard.png", "two", now);
        auto third = writeNewAttachment(folder, "clipboard.png", "three", now);
        auto bare = writeNewAttachment(folder, "README", "a", now);
        auto bareAgain = writeNewAttachment(folder, "README", "b", now);
        QCOMPARE(first->filename().string(), std::string("1767225600-clipboard.png"));
        QCOMPARE(second->filename().string(), std::string("1767225600-clipboard-2.png"));
        QCOMPARE(third->filename().string(), std::string("1767225600-clipboard-3.png"));
        QCOMPARE(bareAgain->filename().string(), std::string("1767225600-README-2"));
        // Read after the later writes, so it shows that the first file kept its content and did
        // not merely get a different name.
        QCOMPARE(*readFileIfExists(*first), std::string("one"));
        QCOMPARE(*readFileIfExists(*second), std::string("two"));
        QVERIFY(bare);
        // Without write permission on the folder no new file can be made in it; the failure has to
        // come back as an empty result.
        std::filesystem::permissions(folder,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        // Root is not held back by permission bits, so the write would succeed there.
        if (::geteuid() != 0) {
            QCOMPARE(writeNewAttachment(folder, "x.png", "x", now), std::nullopt);
        }
        // Given back because files cannot be deleted from a folder without write permission, which
        // would leave the temporary folder behind.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }

    void chipPictureAndLightboxTables() {
        testkit::TempDir dir;
        const QByteArray png = encoded({4, 4}, "png");
        const std::string dataURL = "data:image/png;base64," + png.toBase64().toStdString();
        // Padding the Base64 with line breaks (which decoding skips) sets the exact length.
        auto padded = [&](std::size_t length) {
            std::string url = dataURL;
            // The line breaks go in right after the comma, where the payload starts. `length` must
            // be at least the URL's own length, or the unsigned subtraction wraps round to a huge
            // count.
            url.insert(url.find(',') + 1, std::string(length - url.size(), '\n'));
            return url;
        };
        ComposerAttachment image{
            .id = "1", .kind = ComposerAttachment::Kind::image, .displayName = "clipboard.png"};
        // The chip draws its picture from a data URL of up to 79,999 characters; from 80,000 on it
        // shows a symbol instead.
        image.dataURL = padded(79'999);
        QCOMPARE(chipPicture(image).kind, ChipPicture::Kind::picture);
        image.dataURL = padded(80'000);
        QCOMPARE(chipPicture(image).kind, ChipPicture::Kind::symbol);
        QCOMPARE(chipSymbol(image), QStringLiteral("photo"));
        // The lightbox has no length bound.
        QCOMPARE(attachmentLightboxItem(image)->kind(), MediaItem::Kind::image);
        QCOMPARE(chipTooltip(image, true), QStringLiteral("Preview"));
        // The data URL is still set, so this shows that the preparing state is looked at before
        // any picture.
        image.isPreparing = true;
        QCOMPARE(chipPicture(image).kind, ChipPicture::Kind::preparing);

        writeBytes(dir.path() / "r.pdf", "%PDF");
        writeBytes(dir.path() / "notes.txt", "n");
        writeBytes(dir.path() / "shot.png", png);
        struct Case {
            std::string file;
            ComposerAttachment::Kind kind;
            std::optional<MediaItem::Kind> item;
            QString symbol;
            QString tooltip;
        };
        // gone.pdf is never written: its symbol still follows the name, but with no file on disk
        // there is nothing to preview. A picture on disk is opened by its address, unlike the data
        // URL above, which became a decoded image.
        const std::vector<Case> cases{
            {"r.pdf", ComposerAttachment::Kind::file, MediaItem::Kind::document, "doc.richtext", "Preview"},
            {"shot.png", ComposerAttachment::Kind::image, MediaItem::Kind::url, "photo", "Preview"},
            {"notes.txt", ComposerAttachment::Kind::file, std::nullopt, "doc", "Show in File Manager"},
            {"gone.pdf", ComposerAttachment::Kind::file, std::nullopt, "doc.richtext",
             "Show in File Manager"},
        };
        for (const Case& c : cases) {
            ComposerAttachment file{.id = "2", .kind = c.kind, .displayName = c.file};
            file.fileURL = dir.path() / c.file;
            std::optional<MediaItem> item = attachmentLightboxItem(file);
            QCOMPARE(item ? std::optional(item->kind()) : std::nullopt, c.item);
            // The cheap yes or no must agree with whether an item is really made, or a chip would
            // offer a preview that cannot open.
            QCOMPARE(canPreviewAttachment(file), c.item.has_value());
            QCOMPARE(chipSymbol(file), c.symbol);
            QCOMPARE(chipTooltip(file, item.has_value()), c.tooltip);
            QCOMPARE(chipMenuItems(file, item.has_value()).contains("Copy Path"), true);
        }
        // Has neither data nor a file yet, so there is nothing to open, show or copy: the tooltip
        // falls back to the name, and the menu is left with a separator and "Remove".
        ComposerAttachment preparing{
            .id = "3", .kind = ComposerAttachment::Kind::image, .displayName = "clipboard.png"};
        preparing.isPreparing = true;
        QCOMPARE(chipTooltip(preparing, false), QStringLiteral("clipboard.png"));
        QCOMPARE(chipMenuItems(preparing, false), (QStringList{"-", "Remove"}));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_composercapture, ComposerCaptureTest)
#include "tst_composercapture.moc"

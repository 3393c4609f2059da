// Figures of the composer's attachments and field, with the GUI thread and the workers as queues this
// program runs by hand (so each side is timed alone):
//   - GUI-thread time from a paste of a 4000 x 3000 PNG to its placeholder chip, against reading
//     image/png from the QMimeData alone;
//   - GUI-thread time to apply the finished chip, and the workers' time, against decoding, scaling
//     and encoding the thumbnail alone;
//   - peak resident memory while ten 12-megapixel photos are prepared, against their Base64 size;
//   - time per keystroke in a 10,000-line draft, against a bare TextArea.
#include "App/AppHarness.hpp"
#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "Figures.hpp"
#include "UI/Session/Composer/AttachmentListModel.hpp"
#include "UI/Shared/MediaPreview/ImageDecoding.hpp"
#include "support/TempDir.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

// Sorts its own copy, so the caller's samples keep their order. For an even count it takes the
// upper of the two middle values: 60 samples give index 30, five give index 2. The list must hold
// at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads the highest resident size that Linux has recorded for this process. It covers the whole
// life of the process, not a stretch of it, and is 0 when the entry cannot be found.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            // The label is six characters long. stol skips the blanks after it and stops at the
            // unit behind the number.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// A noisy picture, so PNG and JPEG cannot shrink it to nothing.
QByteArray photo(QSize size, const char* format, int seed) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        // RGB32 stores a pixel in four bytes, the size of a QRgb, so a row can be written as an
        // array of them.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // The mask keeps the channels within 0 to 255, and the seed shifts red and blue so
            // that the pictures differ. At x 100, y 50 with seed 1, red is 701 & 255 = 189, green
            // is 250, and blue is 86 + 13 = 99.
            line[x] = qRgb((x * 7 + seed) & 0xff, (y * 3 + x) & 0xff, ((x ^ y) + seed * 13) & 0xff);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to take it from.
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// Stands in for the GUI thread, the workers and the clock. Tasks posted to the two executors wait
// until a caller runs them, which is what lets each side be timed alone. The members are shared
// pointers, so the model can hold the same queues that the caller drains.
struct Queues {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
};

void configure(AttachmentListModel& model, const Queues& queues, const testkit::TempDir& dir) {
    // The paths lie in the temporary directory, away from the user's own agent home.
    model.configure({{queues.main, queues.workers},
                     queues.clock,
                     ZoriPaths(dir.path() / "zori", dir.path() / "support")});
}

void tenPhotos(const testkit::TempDir& dir) {
    std::size_t base64Bytes = 0;
    QList<QUrl> urls;
    for (int i = 0; i < 10; ++i) {
        const QByteArray jpeg = photo({4000, 3000}, "jpeg", i);
        // Base64 writes four characters for every three bytes begun, hence the rounding up: 10
        // bytes make (10 + 2) / 3 = 4 groups, or 16 characters.
        base64Bytes += std::size_t((jpeg.size() + 2) / 3 * 4);
        const auto path = dir.path() / ("photo-" + std::to_string(i) + ".jpg");
        // The drop carries file URLs, so the encoded bytes go to disk and are released at the end
        // of the iteration instead of counting towards the memory held before the preparation.
        std::ofstream(path, std::ios::binary).write(jpeg.constData(), jpeg.size());
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path.string())));
    }
    Queues queues;
    AttachmentListModel model;
    configure(model, queues, dir);
    // Taken once the files are written and the model is set up, as the base that the printed
    // increase is measured from.
    const long before = residentKiB();
    const long peakBefore = peakResidentKiB();
    QMimeData drop;
    drop.setUrls(urls);
    model.acceptDeskDrop(drop);
    // Finished work on one queue can post to the other, so both are run until a pass finds nothing
    // on either. The sum matters: with || a busy first queue would keep the second from running in
    // that pass.
    while (queues.workers->runPending() + queues.main->runPending() > 0) {
    }
    const long peak = std::max(peakResidentKiB(), peakBefore);
    std::printf("ten 12-megapixel photos prepared: peak resident memory +%ld KiB over the %ld KiB before "
                "(their Base64 data URLs: %zu KiB)\n",
                peak - before, before, base64Bytes / 1024);
}

void pasteOfALargePng(const testkit::TempDir& dir) {
    const QByteArray png = photo({4000, 3000}, "png", 1);
    std::vector<double> toPlaceholder;
    std::vector<double> readAlone;
    std::vector<double> applyFinished;
    std::vector<double> workerStep;
    std::vector<double> thumbnailAlone;
    for (int run = 0; run < 5; ++run) {
        // New queues and a new model for every run, so no chip or waiting task carries over into
        // the next sample.
        Queues queues;
        AttachmentListModel model;
        configure(model, queues, dir);
        QMimeData mime;
        mime.setData("image/png", png);
        auto start = Stopwatch::now();
        // The baseline for the paste, which has to read the same bytes. They are kept for the
        // thumbnail baseline further down.
        const QByteArray read = mime.data("image/png");
        readAlone.push_back(milliseconds(Stopwatch::now() - start));
        start = Stopwatch::now();
        // No queue has been run yet, so this times what the paste does directly on the calling
        // thread, the capture of the clipboard included. Anything it posted is still waiting.
        model.acceptFieldContent(captureClipboard(mime));
        toPlaceholder.push_back(milliseconds(Stopwatch::now() - start));
        start = Stopwatch::now();
        // The workers go first because their result reaches the model through the main queue. Run
        // the other way round, the main queue would have no finished chip to apply.
        queues.workers->runPending();
        workerStep.push_back(milliseconds(Stopwatch::now() - start));
        start = Stopwatch::now();
        queues.main->runPending();
        applyFinished.push_back(milliseconds(Stopwatch::now() - start));
        // A chip still preparing means that one pass over each queue was not enough, and the times
        // of this run would then leave out part of the work.
        if (model.preparingCount() != 0) {
            std::fprintf(stderr, "the chip never finished\n");
        }
        start = Stopwatch::now();
        (void)downscaledJPEG(read, 72);
        thumbnailAlone.push_back(milliseconds(Stopwatch::now() - start));
    }
    std::printf("paste of a 4000 x 3000 PNG (%lld KiB): GUI thread to placeholder median %.3f ms (reading "
                "image/png alone %.3f ms); applying the finished chip %.3f ms on the GUI thread, %.0f ms on "
                "a worker (decode, scale, encode alone %.0f ms)\n",
                static_cast<long long>(png.size() / 1024), median(toPlaceholder), median(readAlone),
                median(applyFinished), median(workerStep), median(thumbnailAlone));
}

// Both fields sit in one window at the same width, so a key typed into either meets the same
// surroundings. The bare TextArea wraps its lines and scrolls, as a plain field holding a long
// draft would.
const char* const fieldPage = R"(
    import QtQuick
    import QtQuick.Controls
    import Kestrune.Session
    Window {
        width: 700; height: 400; visible: true
        Column {
            width: parent.width
            Composer { objectName: "composer"; width: parent.width }
            ScrollView {
                width: parent.width; height: 160
                TextArea { objectName: "bare"; wrapMode: TextEdit.Wrap }
            }
        }
    }
)";

double keystrokeMilliseconds(QQuickWindow& window, QQuickItem* field) {
    // The window passes key events to the item with active focus, so without this the keys could
    // land in the other field.
    field->forceActiveFocus();
    std::vector<double> times;
    for (int i = 0; i < 60; ++i) {
        // Covers delivery of both events and whatever they queued for the event loop. Each press
        // adds a letter, so the draft grows by 60 characters over the loop, little against 10,000
        // lines.
        const auto start = Stopwatch::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(&window, &press);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
        times.push_back(milliseconds(Stopwatch::now() - start));
    }
    return median(times);
}

void keystrokesInALongDraft(const testkit::TempDir& dir) {
    Queues queues;
    QQmlEngine engine;
    addViewModules(engine);
    // Attached before the page is created, as its Composer comes from the modules that
    // addViewModules registers.
    ViewServices::attach(engine, {queues.main, queues.workers}, queues.clock,
                         ZoriPaths(dir.path() / "zori", dir.path() / "support"));
    QQmlComponent component(&engine);
    component.setData(fieldPage, QUrl(QStringLiteral("qrc:/bench/ComposerFigures.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return;
    }
    QString draft;
    for (int i = 0; i < 10'000; ++i) {
        draft += QStringLiteral("line %1 of a long draft\n").arg(i);
    }
    // Looked up by the name of the field inside the Composer, not by the "composer" name the page
    // gives the whole item: the text has to be set on the field itself.
    QQuickItem* composer = window->findChild<QQuickItem*>(QStringLiteral("kestrune.composer.message"));
    QQuickItem* bare = window->findChild<QQuickItem*>(QStringLiteral("bare"));
    composer->setProperty("text", draft);
    bare->setProperty("text", draft);
    // Lets the events left by setting two long texts run first, so the first timed key does not
    // pay for them.
    QCoreApplication::processEvents();
    const double inComposer = keystrokeMilliseconds(*window, composer);
    const double inBare = keystrokeMilliseconds(*window, bare);
    std::printf("keystroke in a 10,000-line draft: composer median %.3f ms, bare TextArea %.3f ms\n",
                inComposer, inBare);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    testkit::AppHarness app;
    testkit::TempDir dir;
    // Goes first because the peak it reads never falls again within the process: memory used by
    // the other two measurements would otherwise count as the photos' own.
    tenPhotos(dir);
    pasteOfALargePng(dir);
    keystrokesInALongDraft(dir);
    return 0;
}

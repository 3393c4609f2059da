// Figures of the document cards, on the real QML views in an offscreen window: the longest time the
// GUI thread goes without running its event loop while a 300-page PDF's card and 20 picture cards
// load (from making the cards until every thumbnail shows), against the same watch over an idle
// loop for as long; and, as the anchor, drawing that PDF's first page on the GUI thread as a
// synchronous card would.
//   QT_QPA_PLATFORM=offscreen DocumentFigures
#include "App/DocumentFixtures.hpp"
#include "App/GuiStallWatch.hpp"
#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/ViewServices.hpp"
#include "Figures.hpp"
#include "Support/Clock.hpp"
#include "Support/RegularFile.hpp"
#include "UI/Shared/DocumentPreview/DocumentThumbnails.hpp"
#include "support/TempDir.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

const char* const page = R"(
    import QtQuick
    import Kestrune.Shared
    Column {
        id: column
        required property var targets
        readonly property int shown: {
            let count = 0;
            for (let i = 0; i < cards.count; ++i) {
                const card = cards.itemAt(i);
                if (card && card.documentModel.status !== DocumentCardModel.Status.loading)
                    ++count;
            }
            return count;
        }
        width: 720
        spacing: 8
        Repeater {
            id: cards
            model: column.targets
            DocumentCard {
                required property string modelData
                width: column.width
                target: modelData
            }
        }
    }
)";

// Runs the event loop for `duration`, watched, and gives the longest stall.
std::chrono::milliseconds idleStall(Stopwatch::duration duration) {
    testkit::GuiStallWatch watch;
    const auto end = Stopwatch::now() + duration;
    while (Stopwatch::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return watch.longest();
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    testkit::TempDir dir;
    testkit::ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").string());
    QList<QSizeF> pages(300, QSizeF(612, 792));
    const auto book = dir / "book.pdf";
    testkit::writePdf(book, pages);
    QStringList targets{QString::fromStdString(book.string())};
    for (int index = 0; index < 20; ++index) {
        const auto picture = dir / ("photo-" + std::to_string(index) + ".png");
        testkit::writePicture(picture, {2400, 1600}, QColor::fromHsv(index * 17, 160, 220));
        targets << QString::fromStdString(picture.string());
    }

    QQuickView view;
    addViewModules(*view.engine());
    ViewServices::attach(*view.engine(),
                         {std::make_shared<QtMainExecutor>(view.engine()),
                          std::make_shared<ThreadPoolExecutor>(std::max(4, QThread::idealThreadCount()))},
                         systemClock(), ZoriPaths::fromEnvironment());
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.show();
    QCoreApplication::processEvents();

    QQmlComponent component(view.engine());
    component.setData(page, QUrl(QStringLiteral("qrc:/figures/Cards.qml")));
    testkit::GuiStallWatch watch;
    const auto start = Stopwatch::now();
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{QStringLiteral("targets"), targets}}));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto* column = qobject_cast<QQuickItem*>(root.get());
    column->setParentItem(view.contentItem());
    const auto made = Stopwatch::now() - start;
    while (column->property("shown").toInt() < targets.size()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    const auto loaded = Stopwatch::now() - start;
    const auto loadingStall = watch.longest();
    const auto idle = idleStall(loaded);

    // The anchor: the first page drawn where a synchronous card draws it.
    const auto drawStart = Stopwatch::now();
    RegularFile file(book);
    const auto first = documentThumbnails::pdfFirstPage(file);
    const auto drawn = Stopwatch::now() - drawStart;

    std::printf(
        "cards: 1 PDF of %d pages and 20 pictures of 2400x1600, all shown after %.1f ms (made in %.1f ms)\n",
        first.pageCount.value_or(0), milliseconds(loaded), milliseconds(made));
    std::printf("longest GUI-thread stall while loading: %lld ms; idle loop for as long: %lld ms\n",
                static_cast<long long>(loadingStall.count()), static_cast<long long>(idle.count()));
    std::printf("anchor: opening the PDF and drawing its first page on the calling thread: %.1f ms\n",
                milliseconds(drawn));
    return 0;
}

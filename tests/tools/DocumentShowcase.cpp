// Draws the document cards and the document reader with the real views and saves a picture, for the
// screenshots (not part of the product):
//   kestrune-documents-showcase OUT.png light|dark cards|reader-pdf|reader-docx
#include "../App/AppHarness.hpp"
#include "../App/DocumentFixtures.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/ViewServices.hpp"
#include "Support/Clock.hpp"
#include "support/TempDir.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>
#include <memory>

using namespace kestrune;

namespace {

// Each entry of targets needs a target and a title key, since the delegate reads both from
// modelData. The height follows the column plus 24 units above and below, so the page, and the
// window sized to it, grows with the number of cards.
const char* const cardsPage = R"(
    import QtQuick
    import Kestrune.Shared
    Item {
        id: page
        required property var targets
        width: 760
        height: column.height + 48
        AmbientBackground { anchors.fill: parent }
        Column {
            id: column
            x: 24; y: 24; width: page.width - 48
            spacing: 14
            Repeater {
                model: page.targets
                DocumentCard {
                    required property var modelData
                    width: column.width
                    target: modelData.target
                    title: modelData.title
                }
            }
        }
    }
)";

// Unlike the cards page this one has a fixed size, so a long document has to fit or scroll inside
// the reader. The document property is a url, so the caller must convert a file path first.
const char* const readerPage = R"(
    import QtQuick
    import Kestrune.Shared
    Item {
        id: page
        required property url document
        width: 900
        height: 640
        Rectangle { anchors.fill: parent; color: Theme.window }
        DocumentReader { anchors.fill: parent; url: page.document }
    }
)";

// A report of a few pages with headings and text, as a PDF.
void writeReport(const std::filesystem::path& path, int pages) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    // At 72 dots per inch one painter unit is one point, which makes a Letter page 612 by 792
    // units, the numbers used below. The resolution, page size and zero margins are set before the
    // painter starts, so the first page already has them.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The writer starts with its first page open; asking for a new one at page 0 would leave a
        // blank page in front.
        if (page > 0) {
            writer.newPage();
        }
        painter.fillRect(QRectF(0, 0, 612, 792), Qt::white);
        painter.fillRect(QRectF(0, 0, 612, 90), QColor(32, 86, 170));
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 22, QFont::Bold));
        painter.drawText(QRectF(48, 30, 520, 40), page == 0 ? QStringLiteral("Quarterly Build Report")
                                                            : QStringLiteral("Section %1").arg(page + 1));
        painter.setPen(QColor(40, 40, 40));
        painter.setFont(QFont(QStringLiteral("DejaVu Serif"), 11));
        // The baselines run from 130 to 130 + 25 * 22 = 680, which keeps the text clear of the bar
        // at 720.
        for (int line = 0; line < 26; ++line) {
            painter.drawText(
                QPointF(48, 130 + line * 22),
                QStringLiteral("Build %1 finished in %2 minutes with %3 warnings and no failures.")
                    .arg(page * 26 + line + 1)
                    .arg(6 + (line * 7) % 9)
                    .arg((line * 3) % 5));
        }
        // The bar shows how far into the report the page is: 172, 344 and 516 wide for three
        // pages. It multiplies before dividing because this is integer arithmetic, and (page + 1)
        // / pages alone would be 0 until the last page.
        painter.fillRect(QRectF(48, 720, 516 * (page + 1) / pages, 12), QColor(230, 140, 40));
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Fonts and windows need the application object, so it exists before the fixtures are painted.
    QGuiApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark cards|reader-pdf|reader-docx\n", argv[0]);
        return 2;
    }
    const QString scheme = QString::fromUtf8(argv[2]);
    const QString scene = QString::fromUtf8(argv[3]);
    // Declared before the harness and the view, so it is destroyed after them and its files stay
    // in place while they are in use.
    testkit::TempDir dir;
    // Set before the harness and the views exist, so that a lookup in the user's cache leads to
    // the thumbnail stored below.
    testkit::ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").string());
    testkit::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    testkit::AppHarness app;
    app.model->setAppearance(scheme == "dark" ? Enums::Appearance::Dark : Enums::Appearance::Light);

    const auto report = dir / "Quarterly Build Report.pdf";
    writeReport(report, 3);
    const auto proposal = dir / "Proposal.docx";
    // The file holds just two bytes, so there is no page in it to draw; what its card can show of
    // the page is the thumbnail made next.
    testkit::writeBytes(proposal, "PK");
    // A Word document the desktop has a thumbnail of, as its file manager leaves one.
    QImage sheet(256, 256, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    {
        // The inner block ends the painter before the image gets its text entries and is saved.
        QPainter painter(&sheet);
        painter.fillRect(QRect(64, 16, 128, 224), QColor(250, 250, 250));
        painter.setPen(QColor(43, 87, 154));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11, QFont::Bold));
        painter.drawText(QRect(76, 28, 110, 20), QStringLiteral("Proposal"));
        painter.setPen(QColor(150, 150, 150));
        for (int line = 0; line < 12; ++line) {
            // The right ends step through 176, 156 and 136, which gives the ragged edge of a
            // paragraph. The last line is at y = 60 + 11 * 14 = 214, still on the sheet that ends
            // at 240.
            painter.drawLine(76, 60 + line * 14, 76 + 100 - (line % 3) * 20, 60 + line * 14);
        }
    }
    const std::filesystem::path thumbnails = dir.path() / "cache" / "thumbnails";
    // This follows the freedesktop thumbnail layout, in which the large directory holds pictures
    // of up to 256 pixels. Saving an image does not create missing directories, so they are made
    // first.
    std::filesystem::create_directories(thumbnails / "large");
    {
        // The same encoded bytes serve as the Thumb::URI entry and as the input of the MD5 file
        // name. A different encoding in either place would make the thumbnail impossible to find
        // or to match.
        const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(proposal.string())).toEncoded();
        sheet.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(uri));
        // A thumbnail counts as current only while this time equals the file's own, so the
        // proposal must not be written again after this point.
        sheet.setText(QStringLiteral("Thumb::MTime"),
                      QString::number(testkit::modificationSeconds(proposal)));
        sheet.save(QString::fromStdString(
            (thumbnails / "large" /
             (QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png"))
                .string()));
    }
    // This one has the same content as the proposal but no stored thumbnail, so the cards show a
    // Word document both with and without a picture.
    const auto notes = dir / "Meeting notes.docx";
    testkit::writeBytes(notes, "PK");
    const auto chart = dir / "throughput.png";
    {
        QImage picture(1200, 600, QImage::Format_RGB32);
        picture.fill(QColor(248, 249, 252));
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int bar = 0; bar < 12; ++bar) {
            // The remainder is at most 379, so no bar is taller than 499 and, standing on y = 560,
            // none leaves the picture. Bar 1 is 120 + 97 = 217 high; bar 4 wraps round to 120 +
            // 388 % 380 = 128.
            const int height = 120 + (bar * 97) % 380;
            painter.fillRect(QRect(60 + bar * 92, 560 - height, 60, height),
                             QColor::fromHsv(210 + bar * 4, 150, 220));
        }
        // The painter is still in scope here, so it is ended by hand before the image is saved.
        painter.end();
        picture.save(QString::fromStdString(chart.string()));
    }

    QQuickView view;
    addViewModules(*view.engine());
    // The modules and services are put on the engine before the page is created, because its
    // imports and views rely on them. Real threads and the system clock are used, so work started
    // by the views goes on while the event loop runs.
    ViewServices::attach(
        *view.engine(),
        {std::make_shared<QtMainExecutor>(view.engine()), std::make_shared<ThreadPoolExecutor>(2)},
        systemClock(), ZoriPaths::fromEnvironment());
    QQmlComponent component(view.engine());
    QVariantMap properties;
    if (scene == "cards") {
        // The title key is present even when no title is given, so the delegate reads an empty
        // string and not an undefined value.
        const auto entry = [](const std::filesystem::path& path, const QString& title = {}) {
            return QVariantMap{{QStringLiteral("target"), QString::fromStdString(path.string())},
                               {QStringLiteral("title"), title}};
        };
        component.setData(cardsPage, QUrl(QStringLiteral("qrc:/showcase/Cards.qml")));
        // The five cards cover a PDF, a Word document with a thumbnail, one without but with a
        // given title, an image and a web address.
        properties.insert(
            QStringLiteral("targets"),
            QVariantList{entry(report), entry(proposal), entry(notes, QStringLiteral("Notes from Tuesday")),
                         entry(chart),
                         QVariantMap{{QStringLiteral("target"),
                                      QStringLiteral("https://example.com/papers/streaming.pdf")},
                                     {QStringLiteral("title"), QString()}}});
    } else if (scene == "reader-pdf" || scene == "reader-docx") {
        component.setData(readerPage, QUrl(QStringLiteral("qrc:/showcase/Reader.qml")));
        properties.insert(QStringLiteral("document"),
                          QUrl::fromLocalFile(
                              QString::fromStdString((scene == "reader-pdf" ? report : proposal).string())));
    } else {
        // The scene is checked only here, after the fixtures are written; the exit code is 2, as
        // for a wrong number of arguments, while a page that fails to build gives 1.
        std::fprintf(stderr, "unknown scene\n");
        return 2;
    }
    // Both pages declare a required property, so the values have to be passed at creation; setting
    // them afterwards would be too late and creation would fail.
    QObject* root = component.createWithInitialProperties(properties);
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.show();
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]), 2500);
}

// The renderer on the real browser engine: diagrams in both schemes, wide ones zoomed out whole,
// the error picture, a source read back from the page as written, SVG pages that run nothing and
// fetch nothing, and the helper the engine runs in: never in this process, ended when idle or
// killed, and started again. Kept few: each starts browser processes.
#include "../support/FakeHttpServer.hpp"
#include "App/SceneGraphChoice.hpp"
#include "AppTestRegistry.hpp"

#include "UI/Shared/MediaPreview/WebEngineSandbox.hpp"
#include "UI/Shared/MediaPreview/WebRenderer.hpp"
#include "UI/Shared/MediaPreview/WebRendererEngine.hpp"
#include "UI/Shared/MermaidDiagramView/MermaidDiagramModel.hpp"
#include "UI/Shared/MermaidDiagramView/MermaidPage.hpp"

#include <QDir>
#include <QGuiApplication>

#include <QtTest>
#include <signal.h>
#include <unistd.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// A render's own deadline runs once the helper is up; its start on a busy machine takes what it takes.
constexpr int patience = 180000;

QImage render(WebRenderer& renderer, const QString& source, bool dark) {
    std::optional<QImage> result;
    renderer.mermaidImage(source, dark, nullptr, [&](const QImage& picture) { result = picture; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, patience))
        return {};
    return *result;
}

QImage renderSvg(WebRenderer& renderer, const QString& source) {
    std::optional<QImage> result;
    renderer.svgImage(source, nullptr, [&](const QImage& picture) { result = picture; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, patience))
        return {};
    return *result;
}

// Pixels of a colour near `colour` in the picture.
int pixelsNear(const QImage& picture, QColor colour, int tolerance = 40) {
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                    std::abs(p.blue() - colour.blue()) <
                tolerance)
                ++count;
        }
    }
    return count;
}

// The web render helpers this process started that still run.
QList<pid_t> runningHelpers() {
    QList<pid_t> helpers;
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs)) {
        QFile stat(entry.filePath() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state parent ...": the name may hold blanks, the fields after it do not.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        const bool ours = fields.size() > 1 && fields[1].toInt() == getpid();
        if (ours && line.contains("(kestrune-web-re") && fields[0] != "Z")
            helpers << entry.fileName().toInt();
    }
    return helpers;
}

bool mapsBrowserEngine() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// Whether every pixel of a column is the background.
bool columnIs(const QImage& picture, int x, QColor background) {
    for (int y = 0; y < picture.height(); ++y) {
        if (picture.pixelColor(x, y).rgb() != background.rgb())
            return false;
    }
    return true;
}

QString wideFlowchart() {
    QString source = QStringLiteral("flowchart LR\n");
    for (int n = 0; n < 14; ++n)
        source += QStringLiteral("  N%1[Step number %1] --> N%2[Step number %2]\n").arg(n).arg(n + 1);
    return source;
}

} // namespace

class WebRendererTest : public QObject {
    Q_OBJECT

    WebRendererEngine* engine_ = nullptr;
    std::unique_ptr<WebRenderer> renderer_;

  private slots:
    void initTestCase() {
        QVERIFY2(!mermaidLibraryFile().isEmpty(), "mermaid.min.js is installed in the build tree");
        QVERIFY2(!WebRendererEngine::webRenderHelperFile().isEmpty(),
                 "the web render helper is in the build tree");
        engine_ = new WebRendererEngine(mermaidLibraryFile());
        renderer_ = std::make_unique<WebRenderer>(
            [this](WebRenderer::Lane lane, QObject* parent) { return engine_->makePage(lane, parent); });
        engine_->setParent(renderer_.get());
    }
    void cleanupTestCase() { renderer_.reset(); }

    // The engine runs in the helper, never here. A helper asked nothing for its idle time ends; one
    // killed is gone; either way the next diagram starts a helper again and is drawn, its page
    // loading the diagram library afresh.
    void theHelperEndsWhenIdleOrKilledAndStartsAgain() {
        // An idle time longer than a helper's start on a loaded machine: one ended before it answered
        // would draw nothing.
        auto* engine =
            new WebRendererEngine(mermaidLibraryFile(), WebRendererEngine::webRenderHelperFile(), 30000);
        WebRenderer renderer(
            [engine](WebRenderer::Lane lane, QObject* parent) { return engine->makePage(lane, parent); });
        engine->setParent(&renderer);
        QVERIFY(!render(renderer, QStringLiteral("graph TD\n  A --> B"), false).isNull());
        QCOMPARE(runningHelpers().size(), 1);
        QVERIFY2(!mapsBrowserEngine(), "the browser engine is not mapped in the program");

        QTRY_VERIFY_WITH_TIMEOUT(runningHelpers().isEmpty(), patience);
        QVERIFY(!render(renderer, QStringLiteral("graph TD\n  C --> D"), false).isNull());
        const QList<pid_t> helpers = runningHelpers();
        QCOMPARE(helpers.size(), 1);

        ::kill(helpers.front(), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(runningHelpers().isEmpty(), patience);
        QVERIFY(!render(renderer, QStringLiteral("graph TD\n  E --> F"), false).isNull());
        QVERIFY(!renderSvg(renderer,
                           QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>"
                                          "<rect width='40' height='40' fill='#00ff00'/></svg>"))
                     .isNull());
    }

    // As root the engine ends as it starts unless its environment turns the sandbox off.
    void theSandboxBarsTheEngineOnlyAsRootWithItOn() {
        const struct {
            bool root;
            QStringList variables;
            bool barred;
        } cases[]{
            {true, {}, true},
            {true, {"QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandboxing"}, true},
            {true, {"QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox"}, false},
            {true, {"QTWEBENGINE_DISABLE_SANDBOX=1"}, false},
            {false, {}, false},
        };
        for (const auto& c : cases) {
            QProcessEnvironment environment;
            for (const QString& variable : c.variables)
                environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
            QCOMPARE(WebEngineSandbox::barsStart(c.root, environment), c.barred);
        }
    }

    // Run as root with the sandbox on, the helper ends as it starts: the diagram fails with a note
    // that names the sandbox and the way out, and no helper is started again for the next one.
    void aDiagramTheSandboxBarsSaysWhyAndWhatToDo() {
        if (!WebEngineSandbox::runningAsRoot())
            QSKIP("the sandbox bars the engine only as root");
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        const auto restore = qScopeGuard([&] { qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags); });
        QVERIFY(!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
        auto* engine = new WebRendererEngine(mermaidLibraryFile());
        WebRenderer renderer(
            [engine](WebRenderer::Lane lane, QObject* parent) { return engine->makePage(lane, parent); });
        engine->setParent(&renderer);

        MermaidDiagramModel card(renderer);
        card.setSource(QStringLiteral("graph TD\n  A --> B"));
        QTRY_VERIFY_WITH_TIMEOUT(card.failed(), patience);
        QCOMPARE(card.failureNote(), WebEngineSandbox::refusedNote());
        QVERIFY(card.failureNote().contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")));
        QCOMPARE(renderer.unavailableReason(WebRenderer::Lane::mermaid), WebEngineSandbox::refusedNote());

        QTRY_VERIFY_WITH_TIMEOUT(runningHelpers().isEmpty(), patience);
        QVERIFY(render(renderer, QStringLiteral("graph TD\n  C --> D"), false).isNull());
        QVERIFY2(runningHelpers().isEmpty(), "no helper is started again");
    }

    // One diagram in light and dark: two pictures on the two backgrounds, margins of 24 px.
    void diagramsInBothSchemes() {
        const QString source =
            QStringLiteral("graph TD\n  A[Start] --> B{Works?}\n  B -->|yes| C[Ship]\n  B -->|no| D[Fix]");
        const QImage light = render(*renderer_, source, false);
        const QImage dark = render(*renderer_, source, true);
        QVERIFY(!light.isNull() && !dark.isNull());
        QCOMPARE(light.pixelColor(2, 2).name(), QStringLiteral("#ffffff"));
        QCOMPARE(dark.pixelColor(2, 2).name(), QStringLiteral("#1c1c1e"));
        QCOMPARE(renderer_->mermaidCache().count(), 2);
        QVERIFY(light.width() > 150 && light.height() > 200);
        for (int x : {0, 20, light.width() - 21, light.width() - 1})
            QVERIFY2(columnIs(light, x, Qt::white), qPrintable(QString("column %1 is margin").arg(x)));
        QVERIFY(!columnIs(light, light.width() / 2, Qt::white));
    }

    // Diagrams drawn back to back on the reused page: each picture shows its own diagram, never
    // the one before it (each fills its boxes with a colour of its own).
    void diagramsBackToBackShowTheirOwnDrawings() {
        const QList<QColor> colours{QColor("#ff0000"), QColor("#0000ff"), QColor("#00aa00"),
                                    QColor("#ff00ff")};
        std::vector<std::optional<QImage>> pictures(colours.size());
        for (qsizetype n = 0; n < colours.size(); ++n) {
            const QString source =
                QStringLiteral("graph LR\n  N%1[Box %1] --> M%1[Next]\n  style N%1 fill:%2\n"
                               "  style M%1 fill:%2")
                    .arg(n)
                    .arg(colours[n].name());
            renderer_->mermaidImage(source, false, nullptr,
                                    [&pictures, n](const QImage& picture) { pictures[n] = picture; });
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(pictures.begin(), pictures.end(),
                        [](const std::optional<QImage>& picture) { return picture.has_value(); }),
            patience);
        for (qsizetype n = 0; n < colours.size(); ++n) {
            const QImage& picture = *pictures[n];
            QVERIFY(!picture.isNull());
            QVERIFY2(pixelsNear(picture, colours[n], 30) > 200,
                     qPrintable(QString("diagram %1 is drawn").arg(n)));
            for (qsizetype other = 0; other < colours.size(); ++other) {
                if (other != n)
                    QVERIFY2(pixelsNear(picture, colours[other], 30) == 0,
                             qPrintable(QString("diagram %1 shows nothing of diagram %2").arg(n).arg(other)));
            }
        }
    }

    // A flowchart wider than the clamp is drawn at its natural width and zoomed out whole: the
    // picture is at most 1648 wide, its right margin intact, with no scroll bar.
    void aWideDiagramIsZoomedOutNotCropped() {
        const QImage picture = render(*renderer_, wideFlowchart(), false);
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.width(), 1648);
        QVERIFY2(picture.height() < 200, "zoomed out, not laid out again on a narrower page");
        for (int x = picture.width() - 20; x < picture.width(); ++x)
            QVERIFY(columnIs(picture, x, Qt::white));
        QVERIFY(!columnIs(picture, picture.width() - 30, Qt::white));
    }

    // A sequence of sixty messages, taller than the clamp, is zoomed out whole: 2048 high with its
    // bottom margin, its last participants' boxes drawn above it.
    void aTallDiagramIsZoomedOutNotCropped() {
        QString source = QStringLiteral("sequenceDiagram\n  participant U as User\n  participant A as App\n");
        for (int n = 0; n < 60; ++n)
            source += QStringLiteral("  U->>A: message %1\n").arg(n);
        const QImage picture = render(*renderer_, source, false);
        QCOMPARE(picture.height(), 2048);
        QVERIFY(picture.width() < 600);
        for (int y = picture.height() - 20; y < picture.height(); ++y)
            QVERIFY(pixelsNear(picture.copy(0, y, picture.width(), 1), Qt::white, 1) == picture.width());
        QVERIFY(pixelsNear(picture.copy(0, picture.height() - 60, picture.width(), 30), Qt::white, 1) <
                30 * picture.width());
    }

    // A diagram the library rejects comes back as a picture of the error in red.
    void aSyntaxErrorIsAPictureOfTheError() {
        const QImage picture = render(*renderer_, QStringLiteral("graph TD\n  A -->"), false);
        QVERIFY(!picture.isNull());
        QVERIFY(pixelsNear(picture, QColor("#ff6b6b"), 60) > 20);
    }

    // Backticks, "${", backslashes and a closing script tag reach the library as written.
    void theSourceReachesTheLibraryUnchanged() {
        const QString source = QStringLiteral(
            "graph TD\n  A[\"a `tick` and ${x} and \\\\ \\n and </script>\"] --> B\n  %% ` ${ \\ </script>");
        QVERIFY(!render(*renderer_, source, false).isNull());
        std::optional<QVariant> seen;
        renderer_->page(WebRenderer::Lane::mermaid)
            ->run("window.lastSource", WebRendererPage::World::page,
                  [&](const QVariant& value) { seen = value; });
        QTRY_VERIFY(seen.has_value());
        QCOMPARE(seen->toString(), source.trimmed());
    }

    // A drawing's script, its onload handler and its image aimed at a server on this machine: the
    // server sees nothing and the script changes nothing in the picture.
    void anSvgRunsNothingAndFetchesNothing() {
        FakeHttpServer server;
        const QString base = QString::fromStdString(server.baseUrl());
        const QString source =
            QStringLiteral(
                R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100" onload="fetch('%1/onload')">)svg"
                R"svg(<rect id="r" width="100" height="100" fill="#00ff00"/>)svg"
                R"svg(<script>document.getElementById('r').setAttribute('fill', '#ff0000'); fetch('%1/script');</script>)svg"
                R"svg(<image href="%1/image.png" xlink:href="%1/image2.png" width="10" height="10"/>)svg"
                R"svg(<foreignObject width="10" height="10"><img xmlns="http://www.w3.org/1999/xhtml" src="%1/img.png"/></foreignObject>)svg"
                R"svg(</svg>)svg")
                .arg(base);
        const QImage picture = renderSvg(*renderer_, source);
        QVERIFY(!picture.isNull());
        QTest::qWait(300);
        QCOMPARE(server.requests().size(), std::size_t(0));
        // Drawn at its own size, 12 px from every edge, on transparency.
        QCOMPARE(picture.size(), QSize(124, 124));
        QCOMPARE(picture.pixelColor(50, 50).name(), QStringLiteral("#00ff00"));
        QCOMPARE(picture.pixelColor(2, 2).alpha(), 0);
    }
};

// As the program starts: on the software scene graph without GL unless OpenGL is asked for.
static int runWebRendererTests(int argc, char* argv[]) {
    chooseSceneGraph();
    QGuiApplication app(argc, argv);
    WebRendererTest test;
    return QTest::qExec(&test, argc, argv);
}
KESTRUNE_APP_TEST(tst_webrenderer, runWebRendererTests)

#include "tst_webrenderer.moc"

// Render jobs, the renderer's queue and caches, and the diagram card's state, on scripted pages:
// no browser engine runs here.
#include "AppTestRegistry.hpp"
#include "ScriptedWebPage.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Shared/MediaPreview/SvgPage.hpp"
#include "UI/Shared/MediaPreview/WebRenderer.hpp"
#include "UI/Shared/MediaPreview/WebRendererCache.hpp"
#include "UI/Shared/MediaPreview/WebRendererEngine.hpp"
#include "UI/Shared/MediaPreview/WebRendererJob.hpp"
#include "UI/Shared/MediaPreview/WebRendererPicture.hpp"
#include "UI/Shared/MermaidDiagramView/MermaidDiagramModel.hpp"
#include "UI/Shared/MermaidDiagramView/MermaidPage.hpp"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// A job on a scripted page, its completions counted.
struct JobRun {
    ScriptedWebPage page;
    QList<QImage> completions;
    std::unique_ptr<WebRendererJob> job;

    void start(WebRenderJobSpec spec) {
        job = std::make_unique<WebRendererJob>(page, std::move(spec),
                                               [this](const QImage& picture) { completions << picture; });
        job->start();
    }
};

WebRenderJobSpec svgSpec(int deadlineMs = 2000) {
    return {.html = svgPage("<svg/>"), .retryMs = 10, .limits = svgLimits(), .deadlineMs = deadlineMs};
}

WebRenderJobSpec mermaidSpec(int deadlineMs = 2000) {
    return {.startScript = mermaidRenderCall("graph TD; A-->B", false),
            .waitForTitle = true,
            .retryMs = 10,
            .limits = mermaidLimits(),
            .deadlineMs = deadlineMs};
}

// A renderer over scripted pages, with the pages it made.
struct Renderer {
    QList<ScriptedWebPage*> pages;
    std::function<void(ScriptedWebPage&)> script = [](ScriptedWebPage&) {};
    WebRenderer renderer{[this](WebRenderer::Lane, QObject* parent) {
                             auto* page = new ScriptedWebPage(parent);
                             script(*page);
                             pages << page;
                             return page;
                         },
                         WebRendererTiming{.deadlineMs = 2000, .retryMs = 1}};

    ScriptedWebPage* mermaidPage() const {
        return static_cast<ScriptedWebPage*>(renderer.page(WebRenderer::Lane::mermaid));
    }
};

// An executable file named as the helper, holding `text`.
QString helperProgram(const QTemporaryDir& folder, const QString& text) {
    const QString path = folder.filePath(QStringLiteral("kestrune-web-render"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    file.setPermissions(file.permissions() | QFile::ExeOwner);
    return path;
}

QString diagram(int n) {
    return QStringLiteral("graph TD; A%1-->B").arg(n);
}

} // namespace

class WebRenderJobsTest : public QObject {
    Q_OBJECT

  private slots:
    // A measurement becomes a zoom (never above 1) and a picture whose drawing fits the clamp whole.
    void measurementsBecomeGeometry_data() {
        QTest::addColumn<QVariant>("measured");
        QTest::addColumn<bool>("mermaid");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSize>("picture");
        QTest::newRow("small drawing, own size")
            << QVariant("{\"w\":100,\"h\":100}") << false << 1.0 << QSize(124, 124);
        QTest::newRow("too wide: zoomed, clamped, not cropped")
            << QVariant("{\"w\":5000,\"h\":10}") << false << 0.36 << QSize(1824, 64);
        QTest::newRow("too tall diagram")
            << QVariant("{\"w\":400,\"h\":4000}") << true << 0.5 << QSize(248, 2048);
        QTest::newRow("wide diagram")
            << QVariant("{\"w\":3200,\"h\":300}") << true << 0.5 << QSize(1648, 198);
        QTest::newRow("diagram margins 24 on every side")
            << QVariant("{\"w\":300,\"h\":200}") << true << 1.0 << QSize(348, 248);
        QTest::newRow("not JSON") << QVariant("oops") << false << 1.0 << QSize(664, 384);
        QTest::newRow("no w") << QVariant("{\"h\":100}") << false << 1.0 << QSize(664, 124);
        QTest::newRow("w not a number")
            << QVariant("{\"w\":\"9\",\"h\":10}") << false << 1.0 << QSize(664, 64);
        QTest::newRow("script failed") << QVariant() << true << 1.0 << QSize(688, 408);
        QTest::newRow("fitted by the page")
            << QVariant("{\"w\":400,\"h\":4000,\"fitted\":true}") << true << 0.5 << QSize(248, 2048);
        QTest::newRow("tiny drawing grows to the minimum")
            << QVariant("{\"w\":3,\"h\":2}") << false << 1.0 << QSize(104, 64);
    }
    void measurementsBecomeGeometry() {
        QFETCH(QVariant, measured);
        QFETCH(bool, mermaid);
        QFETCH(double, zoom);
        QFETCH(QSize, picture);
        const SnapshotGeometry geometry = snapshotGeometry(measured, mermaid ? mermaidLimits() : svgLimits());
        QCOMPARE(geometry.zoom, zoom);
        QCOMPARE(geometry.picture, QRect(QPoint(0, 0), picture));
    }

    // Every way a job ends calls its completion exactly once; work pending after that has no effect.
    void jobsCompleteOnce_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<int>("grabs");
        QTest::newRow("svg settles, measures, grabs") << "svg" << true << 1;
        QTest::newRow("navigation fails while waiting for the mark")
            << "svg-fails-while-marking" << false << 0;
        QTest::newRow("load fails") << "svg-load-fails" << false << 0;
        QTest::newRow("no load signal by the deadline") << "svg-silent" << false << 0;
        QTest::newRow("grabs give nothing: asked again, then failed") << "svg-blank-grab" << false << -1;
        QTest::newRow("diagram READY") << "MERMAID_READY" << true << 1;
        QTest::newRow("diagram ERROR is still a picture") << "MERMAID_ERROR" << true << 1;
        QTest::newRow("other titles are not ready; deadline") << "MERMAID_BUSY 1" << false << 0;
        QTest::newRow("no title by the deadline") << "" << false << 0;
    }
    void jobsCompleteOnce() {
        QFETCH(QString, scenario);
        QFETCH(bool, picture);
        QFETCH(int, grabs);
        JobRun run;
        const bool svg = scenario.startsWith("svg");
        if (svg) {
            run.page.autoLoad = scenario != "svg-silent" && scenario != "svg-load-fails";
            if (scenario == "svg-blank-grab")
                run.page.fill = QColor();
            run.page.announcesMarks = scenario != "svg-fails-while-marking";
            run.start(svgSpec(300));
            if (scenario == "svg-load-fails")
                emit run.page.loadFinished(false);
            if (scenario == "svg-fails-while-marking") {
                QTRY_COMPARE(run.page.shownTitles.size(), 1);
                emit run.page.loadFinished(false);
            }
        } else {
            run.page.titleAfterRender = scenario.isEmpty() ? std::nullopt : std::optional<QString>(scenario);
            run.start(mermaidSpec(300));
        }
        QTRY_COMPARE_WITH_TIMEOUT(run.completions.size(), 1, 2000);
        QTest::qWait(400);
        QCOMPARE(run.completions.size(), 1);
        QCOMPARE(!run.completions.first().isNull(), picture);
        if (grabs >= 0)
            QCOMPARE(run.page.grabs.size(), grabs);
        else
            QVERIFY(run.page.grabs.size() > 1);
        if (scenario == "svg-fails-while-marking") {
            const qsizetype calls = run.page.calls.size();
            emit run.page.titleChanged(run.page.shownTitles.first());
            emit run.page.framePresented();
            QTest::qWait(50);
            QCOMPARE(run.page.calls.size(), calls);
            QCOMPARE(run.page.grabs.size(), 0);
        }
    }

    // A drawing larger than the clamp is zoomed out in the page and then grabbed whole.
    void aLargeDrawingIsZoomedBeforeTheGrab() {
        JobRun run;
        run.page.measurement = QStringLiteral(R"({"w":5000,"h":10})");
        run.start(svgSpec());
        QTRY_COMPARE(run.completions.size(), 1);
        QCOMPARE(run.page.grabs, QList<QRect>{QRect(0, 0, 1824, 64)});
        QVERIFY(run.page.scripts().contains(snapshotZoomScript(0.36)));
        QCOMPARE(run.page.calls.last().world, WebRendererPage::World::application);

        // A page that zoomed its drawing itself is grabbed as it is: measured and marked, no zoom.
        JobRun fitted;
        fitted.page.measurement = QStringLiteral(R"({"w":5000,"h":10,"fitted":true})");
        fitted.start(svgSpec());
        QTRY_COMPARE(fitted.completions.size(), 1);
        QCOMPARE(fitted.page.grabs, QList<QRect>{QRect(0, 0, 1824, 64)});
        QCOMPARE(fitted.page.calls.size(), 2);
        QCOMPARE(fitted.page.shownTitles.size(), 1);
    }

    // The picture comes from a frame the view shows with the job's mark, set by the page after its
    // drawing is in a frame: grabs of frames made before it (the previous drawing, or none yet) are
    // never kept but asked again, at each frame the view presents or at the retry interval; a mark
    // never shown or never announced is a failure at the deadline, never a blank picture.
    void thePictureIsOfAFrameShowingTheMark_data() {
        QTest::addColumn<bool>("svg");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<int>("framesBefore");
        QTest::addColumn<bool>("framesTold");
        QTest::addColumn<bool>("picture");
        QTest::newRow("svg, shown at once") << true << true << 0 << false << true;
        QTest::newRow("diagram, shown at once") << false << true << 0 << false << true;
        QTest::newRow("svg, two frames late, the view tells") << true << true << 2 << true << true;
        QTest::newRow("diagram, two frames late, the view tells") << false << true << 2 << true << true;
        QTest::newRow("svg, late, the view tells nothing") << true << true << 3 << false << true;
        QTest::newRow("never shown") << true << true << 1000000 << true << false;
        QTest::newRow("never announced") << false << false << 0 << true << false;
    }
    void thePictureIsOfAFrameShowingTheMark() {
        QFETCH(bool, svg);
        QFETCH(bool, announced);
        QFETCH(int, framesBefore);
        QFETCH(bool, framesTold);
        QFETCH(bool, picture);
        JobRun run;
        run.page.announcesMarks = announced;
        run.page.framesBeforeTheMark = framesBefore;
        WebRenderJobSpec spec = svg ? svgSpec(1500) : mermaidSpec(1500);
        // Told frames drive the grabs: the retry interval is then longer than the deadline.
        spec.retryMs = framesTold ? 60000 : 10;
        run.start(spec);
        if (framesTold) {
            QTimer frames;
            QObject::connect(&frames, &QTimer::timeout, &run.page, &WebRendererPage::framePresented);
            frames.start(20);
            QTRY_COMPARE_WITH_TIMEOUT(run.completions.size(), 1, 30000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(run.completions.size(), 1, 30000);
        }
        QCOMPARE(!run.completions.first().isNull(), picture);
        QCOMPARE(run.page.shownTitles.size(), 1);
        if (!announced)
            QCOMPARE(run.page.grabs.size(), 0);
        else if (picture)
            QCOMPARE(run.page.grabs.size(), framesBefore + 1);
        else
            QVERIFY(run.page.grabs.size() > 1);
    }

    // The deadline runs from the time whatever draws the page is up: a page whose engine takes long
    // to start fails no render meanwhile.
    void theDeadlineRunsOnceThePageIsUp() {
        JobRun run;
        run.page.up = false;
        run.page.titleAfterRender = std::nullopt;
        run.start(mermaidSpec(100));
        QTest::qWait(400);
        QVERIFY2(run.completions.isEmpty(), "no deadline before the page is up");
        run.page.up = true;
        emit run.page.cameUp();
        QTRY_COMPARE_WITH_TIMEOUT(run.completions.size(), 1, 30000);
        QVERIFY(run.completions.first().isNull());
    }

    // Without a working web render helper every render fails as a failed render: one null picture
    // per request, nothing cached, and the next request (which starts the helper again) fails the
    // same way.
    void rendersFailWithoutAWorkingHelper_data() {
        QTest::addColumn<QString>("helper");
        QTest::newRow("not installed") << QString();
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/kestrune-web-render");
        QTest::newRow("not a program") << QStringLiteral("#not a program");
        QTest::newRow("ends at once") << QStringLiteral("#!/bin/sh\nexit 3\n");
        QTest::newRow("answers what is not a message")
            << QStringLiteral("#!/bin/sh\nprintf '\\377\\377\\377\\377'\ncat >/dev/null\n");
        QTest::newRow("crashes at the first request")
            << QStringLiteral("#!/bin/sh\nhead -c 1 >/dev/null\nkill -SEGV $$\n");
    }
    void rendersFailWithoutAWorkingHelper() {
        QFETCH(QString, helper);
        QTemporaryDir folder;
        if (helper.startsWith('#'))
            helper = helperProgram(folder, helper);
        auto* engine = new WebRendererEngine(mermaidLibraryFile(), helper);
        WebRenderer renderer(
            [engine](WebRenderer::Lane lane, QObject* parent) { return engine->makePage(lane, parent); },
            WebRendererTiming{.deadlineMs = 5000});
        engine->setParent(&renderer);
        QList<QImage> pictures;
        for (int round = 0; round < 2; ++round) {
            renderer.svgImage(QStringLiteral("<svg/>"), nullptr,
                              [&](const QImage& picture) { pictures << picture; });
            renderer.mermaidImage(diagram(1), false, nullptr,
                                  [&](const QImage& picture) { pictures << picture; });
            QTRY_COMPARE_WITH_TIMEOUT(pictures.size(), 2 * (round + 1), 1000);
        }
        QTest::qWait(50);
        QCOMPARE(pictures.size(), 4);
        for (const QImage& picture : std::as_const(pictures))
            QVERIFY(picture.isNull());
        QCOMPARE(renderer.svgCache().count(), 0);
        QCOMPARE(renderer.mermaidCache().count(), 0);
    }

    // A helper that takes requests and never answers holds the load in flight one idle time more,
    // then ends: the render fails (asked once more on a second helper) long before its deadline.
    void aSilentHelperEndsAfterItsIdleTime() {
        QTemporaryDir folder;
        auto* engine = new WebRendererEngine(
            mermaidLibraryFile(), helperProgram(folder, QStringLiteral("#!/bin/sh\ncat >/dev/null\n")), 200);
        WebRenderer renderer(
            [engine](WebRenderer::Lane lane, QObject* parent) { return engine->makePage(lane, parent); },
            WebRendererTiming{.deadlineMs = 60000});
        engine->setParent(&renderer);
        std::optional<QImage> picture;
        renderer.svgImage(QStringLiteral("<svg/>"), nullptr, [&](const QImage& p) { picture = p; });
        QTRY_VERIFY_WITH_TIMEOUT(picture.has_value(), 10000);
        QVERIFY(picture->isNull());
    }

    // The source reaches the library as a JSON string: unchanged once parsed, with no "<" in the
    // call (so no "</script>" can end anything), and trimmed only at its ends.
    void theRenderCallCarriesTheSourceUnchanged() {
        const QString source =
            QStringLiteral("graph TD\n  A[\"`tick` ${x} \\\\ \\n </script> <b>\"] --> B\n  %% \u2028 end");
        const QString call = mermaidRenderCall(source, true);
        QVERIFY(call.startsWith("kestruneRender(\""));
        QVERIFY(!call.contains('<'));
        const qsizetype end = call.indexOf(QLatin1String("\", true, 'mmd_"));
        QVERIFY(call.endsWith(", 1600, 2000);"));
        QVERIFY(end > 0);
        const QJsonDocument parsed =
            QJsonDocument::fromJson(("[" + call.mid(15, end - 15 + 1) + "]").toUtf8());
        QCOMPARE(parsed.array().at(0).toString(), source);
    }

    // Keys: scheme, character count (untrimmed, user-perceived) and hash; the length limit counts
    // characters after trimming.
    void keysAndLimits() {
        QVERIFY(mermaidCacheKey("graph TD", false).startsWith("l:8:"));
        QVERIFY(mermaidCacheKey("graph TD", true).startsWith("d:8:"));
        QVERIFY(mermaidCacheKey("graph TD ", false) != mermaidCacheKey("graph TD", false));
        QVERIFY(mermaidCacheKey(QStringLiteral("e\u0301"), false).startsWith("l:1:"));
        QVERIFY(!mermaidSourceAccepted(""));
        QVERIFY(mermaidSourceAccepted(QString(79'999, 'x')));
        QVERIFY(!mermaidSourceAccepted(QString(80'000, 'x')));
        // 80,000 UTF-16 units, 40,000 characters.
        QVERIFY(mermaidSourceAccepted(QString::fromUtf8("\xF0\x9F\x98\x80").repeated(40'000)));
    }

    // What reaches a page: a blank or too long diagram makes no page at all; 79,999 characters
    // after trimming are drawn.
    void diagramSourcesByLength_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("blank") << "  \n\n \t " << false;
        QTest::newRow("79,999 characters") << "  " + QString(79'999, 'x') + "\n" << true;
        QTest::newRow("80,000 characters") << QString(80'000, 'x') << false;
    }
    void diagramSourcesByLength() {
        QFETCH(QString, source);
        QFETCH(bool, drawn);
        Renderer r;
        QList<QImage> results;
        r.renderer.mermaidImage(source, false, this, [&](const QImage& picture) { results << picture; });
        if (!drawn) {
            QCOMPARE(results.size(), 1);
            QVERIFY(results.first().isNull());
            QVERIFY(r.pages.isEmpty());
            return;
        }
        QTRY_COMPARE(results.size(), 1);
        QVERIFY(!results.first().isNull());
        QCOMPARE(r.mermaidPage()->renderCalls(), 1);
    }

    // Requests for a diagram being drawn join its render; the page is loaded once and reused.
    void requestsShareRendersAndThePage() {
        Renderer r;
        QList<QImage> first;
        QList<QImage> second;
        r.renderer.mermaidImage(diagram(1), false, this, [&](const QImage& p) { first << p; });
        r.renderer.mermaidImage(diagram(1), false, this, [&](const QImage& p) { second << p; });
        QTRY_COMPARE(second.size(), 1);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.first().cacheKey(), second.first().cacheKey());
        QCOMPARE(r.mermaidPage()->renderCalls(), 1);
        // Cached now: at once, no render.
        QList<QImage> third;
        r.renderer.mermaidImage(diagram(1), false, this, [&](const QImage& p) { third << p; });
        QCOMPARE(third.size(), 1);
        // Light and dark are two renders and two entries; the shell page loaded once for all.
        r.renderer.mermaidImage(diagram(1), true, this, [&](const QImage& p) { third << p; });
        QTRY_COMPARE(third.size(), 2);
        QCOMPARE(r.renderer.mermaidCache().count(), 2);
        QCOMPARE(r.mermaidPage()->renderCalls(), 2);
        QCOMPARE(r.mermaidPage()->loads.size(), 1);
        QCOMPARE(r.pages.size(), 1);
    }

    // Failures are not cached: the next request draws again, on a freshly loaded page.
    void failuresAreNotCached() {
        Renderer r;
        r.script = [](ScriptedWebPage& page) { page.fill = QColor(); };
        QList<QImage> results;
        r.renderer.mermaidImage(diagram(1), false, this, [&](const QImage& p) { results << p; });
        QTRY_COMPARE(results.size(), 1);
        QVERIFY(results.last().isNull());
        QCOMPARE(r.renderer.mermaidCache().count(), 0);
        r.mermaidPage()->fill = Qt::green;
        r.renderer.mermaidImage(diagram(1), false, this, [&](const QImage& p) { results << p; });
        QTRY_COMPARE(results.size(), 2);
        QVERIFY(!results.last().isNull());
        QCOMPARE(r.mermaidPage()->renderCalls(), 2);
        QCOMPARE(r.mermaidPage()->loads.size(), 2);
    }

    // A page whose content goes (its engine ended) while it renders is asked once more, on a
    // freshly loaded page; lost again, the render fails. Lost between renders, the next diagram
    // loads the page afresh instead of calling into an empty one.
    void aPageLostMidRenderIsAskedOnceMore() {
        Renderer r;
        r.script = [](ScriptedWebPage& page) { page.autoLoad = false; };
        const auto loseContent = [&] {
            emit r.mermaidPage()->contentLost();
            emit r.mermaidPage()->loadFinished(false);
        };
        QList<QImage> results;
        r.renderer.mermaidImage(diagram(1), false, this, [&](const QImage& p) { results << p; });
        QTRY_COMPARE(r.mermaidPage()->loads.size(), 1);
        loseContent();
        QTRY_COMPARE(r.mermaidPage()->loads.size(), 2);
        emit r.mermaidPage()->loadFinished(true);
        QTRY_COMPARE(results.size(), 1);
        QVERIFY(!results.last().isNull());
        QCOMPARE(r.mermaidPage()->renderCalls(), 1);

        r.renderer.mermaidImage(diagram(2), false, this, [&](const QImage& p) { results << p; });
        QTRY_COMPARE(r.mermaidPage()->renderCalls(), 2);
        QCOMPARE(r.mermaidPage()->loads.size(), 2);
        loseContent();
        QTRY_COMPARE(r.mermaidPage()->loads.size(), 3);
        loseContent();
        QTRY_COMPARE(results.size(), 2);
        QVERIFY(results.last().isNull());

        r.mermaidPage()->autoLoad = true;
        r.renderer.mermaidImage(diagram(3), false, this, [&](const QImage& p) { results << p; });
        QTRY_COMPARE(results.size(), 3);
        QVERIFY(!results.last().isNull());
        emit r.mermaidPage()->contentLost();
        r.renderer.mermaidImage(diagram(4), false, this, [&](const QImage& p) { results << p; });
        QTRY_COMPARE(results.size(), 4);
        QVERIFY(!results.last().isNull());
        QCOMPARE(r.mermaidPage()->loads.size(), 5);
        QCOMPARE(r.pages.size(), 1);
    }

    // The 65th diagram drops one; a receiver gone before the answer is not called.
    void theDiagramCacheIsBounded() {
        Renderer r;
        int answers = 0;
        for (int n = 0; n < 65; ++n)
            r.renderer.mermaidImage(diagram(n), false, this, [&](const QImage&) { ++answers; });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 65, 5000);
        QCOMPARE(r.renderer.mermaidCache().count(), 64);
        auto gone = std::make_unique<QObject>();
        bool called = false;
        r.renderer.mermaidImage(diagram(99), false, gone.get(), [&](const QImage&) { called = true; });
        gone.reset();
        QTest::qWait(50);
        QVERIFY(!called);
    }

    // The caches hold their count and their bytes, dropping the least recently used.
    void cachesDropTheLeastRecentlyUsed() {
        WebRendererCache cache(3, 3 * 400 * 100 * 4);
        const auto picture = [](int width) {
            QImage image(width, 100, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::red);
            return image;
        };
        cache.insert("a", picture(400));
        cache.insert("b", picture(400));
        cache.insert("c", picture(400));
        QVERIFY(cache.find("a"));
        cache.insert("d", picture(400)); // over the count: "b" goes, "a" was used
        QVERIFY(cache.contains("a") && !cache.contains("b") && cache.contains("c") && cache.contains("d"));
        cache.insert("big", picture(800)); // over the bytes: the two oldest go
        QVERIFY(!cache.contains("c") && !cache.contains("a"));
        QVERIFY(cache.contains("d") && cache.contains("big"));
        QCOMPARE(cache.bytes(), qint64(1200 * 100 * 4));
    }

    // The card: rendering, then the picture or the failure note with the source; the source toggle,
    // copy, save (a failed write says so) and the lightbox item; a scheme switched back is cached.
    void theDiagramCardsStates() {
        Renderer r;
        MermaidDiagramModel card(r.renderer);
        card.setSource(diagram(1));
        QCOMPARE(card.phase(), MermaidDiagramModel::Phase::loading);
        QVERIFY(!card.sourceVisible());
        QVERIFY(!card.lightboxItem().present());
        QTRY_COMPARE(card.phase(), MermaidDiagramModel::Phase::shown);
        QVERIFY(!card.picture().isNull());
        QCOMPARE(card.lightboxItem().title(), QStringLiteral("Mermaid diagram"));
        QCOMPARE(card.lightboxItem().picture(), card.picture());

        card.toggleSource();
        QVERIFY(card.showSource() && card.sourceVisible());
        r.mermaidPage()->titleAfterRender = std::nullopt; // held until the test answers
        card.setDark(true);
        QTRY_COMPARE(card.phase(), MermaidDiagramModel::Phase::loading);
        QVERIFY2(card.sourceVisible(), "the source toggle survives renders");
        QTRY_COMPARE(r.mermaidPage()->renderCalls(), 2);
        emit r.mermaidPage()->titleChanged(QStringLiteral("MERMAID_READY"));
        QTRY_COMPARE(card.phase(), MermaidDiagramModel::Phase::shown);
        QVERIFY(card.taskKey().endsWith("-dark"));
        card.setDark(false);
        QTRY_COMPARE(card.taskKey().endsWith("-light"), true);
        QTRY_COMPARE(card.phase(), MermaidDiagramModel::Phase::shown);
        QCOMPARE(r.mermaidPage()->renderCalls(), 2);

        QGuiApplication::clipboard()->setText("before");
        card.copyImage();
        QCOMPARE(QGuiApplication::clipboard()->image().size(), card.picture().size());
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());

        QTemporaryDir folder;
        QSignalSpy saved(&card, &MermaidDiagramModel::saveFinished);
        card.savePng(QUrl::fromLocalFile(folder.filePath("diagram.png")));
        QVERIFY(saved.wait());
        QCOMPARE(saved.last().first().toBool(), true);
        QCOMPARE(QImage(folder.filePath("diagram.png")).size(), card.picture().size());
        card.savePng(QUrl::fromLocalFile(folder.filePath("missing/diagram.png")));
        QVERIFY(saved.wait());
        QCOMPARE(saved.last().first().toBool(), false);
        QVERIFY2(card.saveMessage().startsWith("Couldn't save diagram.png: "),
                 qPrintable(card.saveMessage()));

        MermaidDiagramModel blank(r.renderer);
        blank.setSource(" \n ");
        QTRY_COMPARE(blank.phase(), MermaidDiagramModel::Phase::failed);
        QVERIFY2(blank.sourceVisible() && !blank.showSource(), "a failure shows the source untoggled");
    }

    // The copy button says "Copied" from the click until 1.6 s after the last click (two clicks 1 s
    // apart keep it 2.6 s), on the view's clock; the context menu's copy counts the same.
    void theDiagramsCopySaysCopiedUntilAfterTheLastClick() {
        using namespace std::chrono_literals;
        Renderer r;
        auto clock = std::make_shared<VirtualClock>();
        auto main = std::make_shared<ManualExecutor>();
        MermaidDiagramModel card(r.renderer, clock, main);
        QSignalSpy changes(&card, &MermaidDiagramModel::copiedChanged);
        card.copyImage();
        QVERIFY2(!card.copied(), "nothing to copy before the picture");
        card.setSource(diagram(1));
        QTRY_COMPARE(card.phase(), MermaidDiagramModel::Phase::shown);

        const auto after = [&](std::chrono::milliseconds step) {
            clock->advance(step);
            main->runPending();
        };
        card.copyImage();
        QVERIFY(card.copied());
        QCOMPARE(changes.size(), 1);
        after(1000ms);
        card.copyImage();
        QVERIFY(card.copied());
        after(1599ms);
        QVERIFY2(card.copied(), "1.6 s after the last click, not the first");
        QCOMPARE(changes.size(), 1);
        after(1ms);
        QVERIFY(!card.copied());
        QCOMPARE(changes.size(), 2);
        QCOMPARE(QGuiApplication::clipboard()->image().size(), card.picture().size());
    }

    // A rendered picture with a radius shows its card through the cut corners, edge to edge
    // elsewhere; without one it is square.
    void aRenderedPictureRoundsItsCorners() {
        QImage red(200, 100, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        for (const qreal radius : {0.0, 12.0}) {
            WebRendererPicture item;
            item.setImage(red);
            item.setSize(QSizeF(200, 100));
            item.setRadius(radius);
            QImage drawn(200, 100, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            QPainter painter(&drawn);
            item.paint(&painter);
            painter.end();
            const bool rounded = radius > 0;
            for (const QPoint corner : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 99), QPoint(199, 99)})
                QCOMPARE(qAlpha(drawn.pixel(corner)), rounded ? 0 : 255);
            for (const QPoint inside : {QPoint(100, 50), QPoint(100, 0), QPoint(0, 50), QPoint(12, 12)})
                QCOMPARE(drawn.pixel(inside), QColor(Qt::red).rgba());
        }
    }
};

KESTRUNE_APP_TEST_MAIN(tst_webrenderjobs, WebRenderJobsTest)
#include "tst_webrenderjobs.moc"

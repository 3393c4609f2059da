// Which scene graph the program draws on: the software one wherever OpenGL would rasterize in
// software, unless the user chose a scene graph; and whether its windows then draw in software.
#include "App/SceneGraphChoice.hpp"
#include "AppTestRegistry.hpp"
#include "support/TempDir.hpp"

#include <QGuiApplication>
#include <QtTest>

using namespace kestrune;
using kestrune::testkit::ScopedEnv;

// Lets a host travel in a QVariant, from the rows of the table to QFETCH. The macro specialises a
// template of Qt's global namespace, so it stands outside the others and names the type in full.
Q_DECLARE_METATYPE(kestrune::GraphicsHost)

class SceneGraphChoiceTest : public QObject {
    Q_OBJECT

  private slots:
    // The two verdicts are separate: `software` is whether the program picks the software scene
    // graph itself, `windowsInSoftware` is how its windows end up drawing. They differ in the last
    // row, where the user made the choice.
    void theSoftwareSceneGraphIsChosenWhereOpenGLIsSoftware_data() {
        QTest::addColumn<GraphicsHost>("host");
        QTest::addColumn<bool>("software");
        QTest::addColumn<bool>("windowsInSoftware");
        // The rows start from a host with a render device and nothing else set. In particular
        // displayRendersDirect holds no value, which means that no X server was asked.
        const GraphicsHost card{.hasRenderDevice = true};
        // Each call changes a copy, so no row sees the change of another. Both lambdas take `auto`
        // because every row passes a lambda of its own type.
        auto with = [card](auto change) {
            GraphicsHost host = card;
            change(host);
            return host;
        };
        // An unknown answer about direct rendering does not count against the card.
        QTest::newRow("a card, off X") << card << false << false;
        QTest::newRow("a card, X renders direct")
            << with([](auto& h) { h.displayRendersDirect = true; }) << false << false;
        // A host with all its defaults: without a device the software scene graph is chosen,
        // although nobody asked for it.
        QTest::newRow("no render device (a container, a VM)") << GraphicsHost{} << true << true;
        // The device alone is not enough. An X server that answered no sends the drawing to
        // software even with a card present.
        QTest::newRow("an X server without direct rendering (Xvfb, remote X)")
            << with([](auto& h) { h.displayRendersDirect = false; }) << true << true;
        QTest::newRow("software OpenGL asked for")
            << with([](auto& h) { h.softwareOpenGLAsked = true; }) << true << true;
        // Two reasons for software apply here, no device and no direct rendering, and the user's
        // choice outweighs both.
        QTest::newRow("the user's scene graph, no device")
            << GraphicsHost{.sceneGraphSetByUser = true, .displayRendersDirect = false} << false << false;
        // The program chooses nothing, since the user already has, yet the windows do draw in
        // software.
        QTest::newRow("the user's software scene graph, a card") << with([](auto& h) {
            h.sceneGraphSetByUser = true;
            h.softwareSceneGraphSetByUser = true;
        }) << false << true;
    }
    void theSoftwareSceneGraphIsChosenWhereOpenGLIsSoftware() {
        QFETCH(GraphicsHost, host);
        QFETCH(bool, software);
        QFETCH(bool, windowsInSoftware);
        QCOMPARE(drawsOnSoftwareSceneGraph(host), software);
        QCOMPARE(windowsDrawInSoftware(host), windowsInSoftware);
    }

    void theEnvironmentIsRead_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("setByUser");
        QTest::addColumn<bool>("softwareAsked");
        QTest::addColumn<bool>("softwareSceneGraph");
        // One variable sets two flags here: it names a scene graph, and the one it names is the
        // software one.
        QTest::newRow("QT_QUICK_BACKEND=software")
            << QByteArray("QT_QUICK_BACKEND") << QByteArray("software") << true << false << true;
        // Choosing a graphics interface counts as the user's choice too, but it is no request for
        // software.
        QTest::newRow("QSG_RHI_BACKEND")
            << QByteArray("QSG_RHI_BACKEND") << QByteArray("opengl") << true << false << false;
        QTest::newRow("an empty QT_QUICK_BACKEND")
            << QByteArray("QT_QUICK_BACKEND") << QByteArray("") << false << false << false;
        QTest::newRow("LIBGL_ALWAYS_SOFTWARE=1")
            << QByteArray("LIBGL_ALWAYS_SOFTWARE") << QByteArray("1") << false << true << false;
        QTest::newRow("LIBGL_ALWAYS_SOFTWARE=true")
            << QByteArray("LIBGL_ALWAYS_SOFTWARE") << QByteArray("true") << false << true << false;
        // The variable is present but says no, so its value has to be read and not just its
        // presence.
        QTest::newRow("LIBGL_ALWAYS_SOFTWARE=0")
            << QByteArray("LIBGL_ALWAYS_SOFTWARE") << QByteArray("0") << false << false << false;
        // Mesa's llvmpipe rasterizes on the processor. The next row names a driver for real
        // hardware, so again the value decides.
        QTest::newRow("GALLIUM_DRIVER=llvmpipe")
            << QByteArray("GALLIUM_DRIVER") << QByteArray("llvmpipe") << false << true << false;
        QTest::newRow("GALLIUM_DRIVER=radeonsi")
            << QByteArray("GALLIUM_DRIVER") << QByteArray("radeonsi") << false << false << false;
    }
    void theEnvironmentIsRead() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(bool, setByUser);
        QFETCH(bool, softwareAsked);
        QFETCH(bool, softwareSceneGraph);
        // The four variables are cleared first, so that a setting of the machine running the tests
        // cannot turn a row's result. Each row then sets a single one.
        const ScopedEnv quickBackend("QT_QUICK_BACKEND", std::nullopt),
            rhiBackend("QSG_RHI_BACKEND", std::nullopt),
            alwaysSoftware("LIBGL_ALWAYS_SOFTWARE", std::nullopt),
            galliumDriver("GALLIUM_DRIVER", std::nullopt);
        // Declared after the four, so it is destroyed before them and the row's value is undone
        // before theirs.
        const ScopedEnv asked(name.toStdString(), value.toStdString());
        const GraphicsHost host = readGraphicsHost();
        QCOMPARE(host.sceneGraphSetByUser, setByUser);
        QCOMPARE(host.softwareOpenGLAsked, softwareAsked);
        QCOMPARE(host.softwareSceneGraphSetByUser, softwareSceneGraph);
    }

    // Xvfb offers neither DRI3 nor DRI2; off X no server is asked. The server is asked on a connection
    // of its own, as it is before the application object exists.
    void theXServerIsAskedForDirectRendering() {
        // The answer has three states: no value when no server was asked, false when the server
        // offers no direct rendering, true when it does.
        const std::optional<bool> direct = readGraphicsHost().displayRendersDirect;
        // The expected false holds for a server such as Xvfb, so a run on the xcb platform counts
        // on having one of that kind.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QCOMPARE(direct, std::optional<bool>(false));
        else
            QVERIFY(!direct.has_value());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_windowscenegraph, SceneGraphChoiceTest)
#include "tst_windowscenegraph.moc"

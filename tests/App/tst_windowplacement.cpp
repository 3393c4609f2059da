// Where the windows open on the screens there are, and the main window's frame kept across runs.
#include "AppTestRegistry.hpp"

#include "App/MainWindowFrame.hpp"
#include "App/WindowPlacement.hpp"
#include "Support/Defaults.hpp"

#include <QQuickWindow>
#include <QtTest>

using namespace kestrune;

namespace {

// Available areas: a 1920x1080 desktop with a top panel, an 800x600 screen, a 1366x768 laptop with a
// top panel, and a second screen to the right of the first.
const QRect desktop(0, 27, 1920, 1053);
const QRect small(0, 0, 800, 600);
const QRect laptop(0, 32, 1366, 736);
// It begins at x 1920, where the desktop's width ends, so the two meet without gap or overlap. Its
// top is 0 rather than 27.
const QRect second(1920, 0, 1280, 1024);
// Wider and higher than the 800x600 screen and higher than the laptop's 736, so the first-run rows
// for those two need cutting to size.
const QSize preferred(1280, 840);

} // namespace

// The tables check the placement arithmetic against made-up screens. The tests that go through
// MainWindowFrame take the first screen the platform reports, so their expected frames are worked
// out from it rather than written as numbers.
class WindowPlacementTest : public QObject {
    Q_OBJECT

  private slots:
    void opening_data() {
        QTest::addColumn<std::optional<WindowFrame>>("stored");
        QTest::addColumn<std::vector<QRect>>("screens");
        QTest::addColumn<QMargins>("decorations");
        QTest::addColumn<WindowFrame>("expected");
        using Stored = std::optional<WindowFrame>;
        using Screens = std::vector<QRect>;

        // Across, (1920 - 1280) / 2 gives 320. Down, the 213 spare pixels do not halve evenly: the
        // top is 27 + 107 = 134, the odd pixel going above the window.
        QTest::newRow("first run: preferred size, centred")
            << Stored() << Screens{desktop} << QMargins() << WindowFrame{QRect(320, 134, 1280, 840)};
        QTest::newRow("first run on 800x600: the whole screen")
            << Stored() << Screens{small} << QMargins() << WindowFrame{QRect(0, 0, 800, 600)};
        // The width fits and leaves 86 pixels, 43 on each side. The height is cut from 840 to 736,
        // which puts the top at the panel's edge, 32.
        QTest::newRow("first run on a laptop: the bottom stays on screen")
            << Stored() << Screens{laptop} << QMargins() << WindowFrame{QRect(43, 32, 1280, 736)};
        // The geometry is that of the window without its decorations: the top is 32 + 30 = 62 and
        // the height 736 - 30 - 2 = 704, so the lower border ends at 768, the end of the screen.
        QTest::newRow("first run under a title bar: the bar on screen too")
            << Stored() << Screens{laptop} << QMargins(2, 30, 2, 2) << WindowFrame{QRect(43, 62, 1280, 704)};
        QTest::newRow("stored frame kept")
            << Stored(WindowFrame{QRect(100, 80, 1000, 700)}) << Screens{desktop} << QMargins()
            << WindowFrame{QRect(100, 80, 1000, 700)};
        QTest::newRow("stored maximised stays maximised")
            << Stored(WindowFrame{QRect(100, 80, 1000, 700), true}) << Screens{desktop} << QMargins()
            << WindowFrame{QRect(100, 80, 1000, 700), true};
        // The two sides are cut separately, 1600 to 1366 and 1000 to 736. With both filling the
        // area, the one position left is its corner, (0, 32).
        QTest::newRow("stored on a larger screen: shrunk and moved onto this one")
            << Stored(WindowFrame{QRect(200, 50, 1600, 1000)}) << Screens{laptop} << QMargins()
            << WindowFrame{QRect(0, 32, 1366, 736)};
        // 120 pixels of the top edge, from 1800 to 1920, are still on the screen, enough to keep
        // the frame near its place: only x changes, to 1920 - 1000 = 920, and y stays 100.
        QTest::newRow("hanging off the right edge: moved back in")
            << Stored(WindowFrame{QRect(1800, 100, 1000, 700)}) << Screens{desktop} << QMargins()
            << WindowFrame{QRect(920, 100, 1000, 700)};
        QTest::newRow("on the second screen, still there")
            << Stored(WindowFrame{QRect(2000, 100, 1000, 700)}) << Screens{desktop, second} << QMargins()
            << WindowFrame{QRect(2000, 100, 1000, 700)};
        // The size survives although the position is lost: x is (1920 - 1000) / 2 = 460, and y is
        // 27 plus half of 353, rounded up, which is 204.
        QTest::newRow("on a screen that is gone: its size, centred on the primary")
            << Stored(WindowFrame{QRect(2000, 100, 1000, 700)}) << Screens{desktop} << QMargins()
            << WindowFrame{QRect(460, 204, 1000, 700)};
        // The frame reaches down to y 200, so a part of it would show. It is centred all the same,
        // since what counts is whether the top edge can be reached.
        QTest::newRow("top edge above every screen: centred")
            << Stored(WindowFrame{QRect(100, -500, 1000, 700)}) << Screens{desktop} << QMargins()
            << WindowFrame{QRect(460, 204, 1000, 700)};
        // Here 20 pixels of the top edge show, against 120 in the row that is moved back in. The
        // bound between moving and centring lies somewhere between the two.
        QTest::newRow("only a sliver of the top edge on screen: centred")
            << Stored(WindowFrame{QRect(1900, 100, 1000, 700)}) << Screens{desktop} << QMargins()
            << WindowFrame{QRect(460, 204, 1000, 700)};
        // With an empty list there is nothing to fit to or centre on, so even a far-off position
        // comes back unchanged.
        QTest::newRow("no screens known: as stored")
            << Stored(WindowFrame{QRect(5000, 5000, 900, 600)}) << Screens{} << QMargins()
            << WindowFrame{QRect(5000, 5000, 900, 600)};
    }

    void opening() {
        QFETCH(std::optional<WindowFrame>, stored);
        QFETCH(std::vector<QRect>, screens);
        QFETCH(QMargins, decorations);
        QFETCH(WindowFrame, expected);
        const WindowFrame frame = WindowPlacement::opening(stored, preferred, screens, decorations);
        // Geometry and flag are compared one by one, so a failure tells which of them differs.
        QCOMPARE(frame.geometry, expected.geometry);
        QCOMPARE(frame.maximized, expected.maximized);
    }

    // The window is centred on its owner first and then brought into one screen, so the expected
    // position comes from the owner and from the screen's edges only where they get in the way.
    void aSecondaryWindowFitsTheScreenOfItsOwner_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<std::vector<QRect>>("screens");
        QTest::addColumn<QRect>("expected");
        using Screens = std::vector<QRect>;
        // The settings window is 640x720.
        QTest::newRow("centred over a large owner") << QSize(640, 720) << QRect(320, 134, 1280, 840)
                                                    << Screens{desktop, second} << QRect(640, 194, 640, 720);
        // Centring gives x (800 - 640) / 2 = 80. The height of 720 is cut to the screen's 600, and
        // the top is 0.
        QTest::newRow("taller than a 600-pixel screen")
            << QSize(640, 720) << QRect(0, 0, 800, 600) << Screens{small} << QRect(80, 0, 640, 600);
        // The centre of the owner gives x 2000 + 180 and y 100 - 10. The result may start above
        // the owner as long as it stays on the screen.
        QTest::newRow("owner on the second screen") << QSize(640, 720) << QRect(2000, 100, 1000, 700)
                                                    << Screens{desktop, second} << QRect(2180, 90, 640, 720);
        // The owner covers 220 pixels of the desktop and 180 of the second screen, so the desktop
        // wins. Centring would give x 1580 and a right edge at 2220, so the window moves left to
        // 1920 - 640 = 1280.
        QTest::newRow("owner across two screens: inside the one holding most of it")
            << QSize(640, 720) << QRect(1700, 300, 400, 300) << Screens{desktop, second}
            << QRect(1280, 90, 640, 720);
    }

    void aSecondaryWindowFitsTheScreenOfItsOwner() {
        QFETCH(QSize, size);
        QFETCH(QRect, owner);
        QFETCH(std::vector<QRect>, screens);
        QFETCH(QRect, expected);
        QCOMPARE(WindowPlacement::over(size, owner, screens), expected);
    }

    // The least size stays as wanted where the screen has room, and shrinks to the room left beside
    // the window manager's frame where it has not.
    void theLeastSizeFitsTheScreen() {
        const QSize wanted(720, 500);
        const QMargins titleBar(0, 30, 0, 0);
        QCOMPARE(WindowPlacement::leastSize(wanted, QRect(0, 27, 1920, 1053), titleBar), wanted);
        // Each side shrinks by itself: the width to the screen's 683, the height to 370 less the
        // title bar's 30.
        QCOMPARE(WindowPlacement::leastSize(wanted, QRect(0, 14, 683, 370), titleBar), QSize(683, 340));
        QCOMPARE(WindowPlacement::leastSize(wanted, QRect(0, 0, 683, 384)), QSize(683, 384));
        // The margin is larger than the screen, which would leave 20 - 40 = -20 pixels. The height
        // stops at 1 instead, so the least size stays a valid one.
        QCOMPARE(WindowPlacement::leastSize(wanted, QRect(0, 0, 20, 20), QMargins(0, 40, 0, 0)), QSize(20, 1));
    }

    void storedFormReadsBackAndRefusesOtherShapes() {
        // The negative x is deliberate: a frame partly off the left edge, or on a screen left of
        // the primary, is a valid one to store.
        const WindowFrame frame{QRect(-40, 12, 1100, 720), true};
        const std::optional<WindowFrame> back = WindowPlacement::fromJson(WindowPlacement::toJson(frame));
        QVERIFY(back);
        QCOMPARE(back->geometry, frame.geometry);
        QVERIFY(back->maximized);

        // In order: not an object, a side missing, an empty width, text for a number, a fraction,
        // a height of 2^40 that does not fit an int, and a bare string. Each has to be refused as
        // a whole instead of giving a frame with some values filled in.
        const Json unreadable[] = {
            Json::array({1, 2, 3, 4}),
            Json{{"x", 0}, {"y", 0}, {"width", 800}},
            Json{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 600}},
            Json{{"x", "0"}, {"y", 0}, {"width", 800}, {"height", 600}},
            Json{{"x", 0.5}, {"y", 0}, {"width", 800}, {"height", 600}},
            Json{{"x", 0}, {"y", 0}, {"width", 800}, {"height", std::int64_t(1) << 40}},
            Json("frame"),
        };
        for (const Json& value : unreadable) {
            QVERIFY2(!WindowPlacement::fromJson(value), value.dump().c_str());
        }
        // The maximised flag may be absent, unlike the four numbers, and then reads as not
        // maximised.
        const auto noFlag =
            WindowPlacement::fromJson(Json{{"x", 1}, {"y", 2}, {"width", 800}, {"height", 600}});
        QVERIFY(noFlag && !noFlag->maximized);
    }

    // The window's last normal frame goes to the defaults as it closes, and the next run opens there.
    void theMainWindowsFrameIsKeptAcrossRuns() {
        // This one store stands for what lasts between two runs: the window's frame is written to
        // it and the next opening reads it.
        MemoryDefaults defaults;
        const QRect screen = MainWindowFrame::availableScreens().front();
        // Differs from the first geometry in both position and size, so a frame taken when the
        // window was shown cannot pass for the last one.
        const QRect moved(screen.x() + 30, screen.y() + 40, 700, 500);
        {
            // The block ends the window's life before the frame is read back, as the end of a run
            // would.
            QQuickWindow window;
            window.setGeometry(screen.x(), screen.y(), 760, 560);
            new MainWindowFrame(window, defaults);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setGeometry(moved);
            // On a shown window setGeometry is a request to the platform, which may answer later,
            // so the test waits until the window reports the new frame. Closing earlier could
            // store the old one.
            QTRY_COMPARE(window.geometry(), moved);
            // Moving and resizing write nothing: the store is still empty just before the close.
            QVERIFY(!defaults.contains(std::string(MainWindowFrame::key)));
            window.close();
        }
        const WindowFrame next = MainWindowFrame::opening(defaults);
        QCOMPARE(next.geometry, moved);
        QVERIFY(!next.maximized);
        const QVariantMap properties = MainWindowFrame::windowProperties(next);
        QCOMPARE(properties.value("width").toInt(), 700);
        // A normal frame leaves the visibility out of the properties; it is there for a maximised
        // one.
        QVERIFY(!properties.contains("visibility"));
    }

    // Maximised, it is kept as maximised over the frame it had before.
    void aMaximisedWindowKeepsItsNormalFrame() {
        MemoryDefaults defaults;
        const QRect screen = MainWindowFrame::availableScreens().front();
        const QRect normal(screen.x() + 20, screen.y() + 20, 640, 480);
        QQuickWindow window;
        window.setGeometry(normal);
        new MainWindowFrame(window, defaults);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMaximized();
        // The state must have arrived before the close, or the window would be stored as a normal
        // one.
        QTRY_COMPARE(window.windowStates(), Qt::WindowMaximized);
        window.close();
        // The window still exists here, so the frame has to be in the store once close() is done,
        // without waiting for the destructor.
        const WindowFrame next = MainWindowFrame::opening(defaults);
        QCOMPARE(next.geometry, normal);
        QVERIFY(next.maximized);
        QCOMPARE(MainWindowFrame::windowProperties(next).value("visibility").value<QWindow::Visibility>(),
                 QWindow::Maximized);
    }

    void theFirstRunOpensWithinTheScreen() {
        MemoryDefaults defaults;
        const QRect screen = MainWindowFrame::availableScreens().front();
        const WindowFrame first = MainWindowFrame::opening(defaults);
        QVERIFY(screen.contains(first.geometry));
        // boundedTo takes the smaller value of each side separately, so a wide, low screen cuts
        // the height and leaves the width.
        QCOMPARE(first.geometry.size(), MainWindowFrame::preferredSize.boundedTo(screen.size()));
    }
};

// The test class is declared in this source file, so the moc output has to be included here too,
// after the class, for its Q_OBJECT code to be built.
KESTRUNE_APP_TEST_MAIN(tst_windowplacement, WindowPlacementTest)
#include "tst_windowplacement.moc"

// The theme, the chat text size, the symbols and the glass controls of Kestrune.Shared.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"

#include "App/KestruneApp.hpp"
#include "App/SchemePalette.hpp"
#include "UI/Shared/DesignSystem/ChatText.hpp"
#include "UI/Shared/DesignSystem/Glow.hpp"
#include "UI/Shared/DesignSystem/GlowImageProvider.hpp"
#include "UI/Shared/DesignSystem/IconTile.hpp"
#include "UI/Shared/DesignSystem/IconTileImageProvider.hpp"
#include "UI/Shared/DesignSystem/Symbol.hpp"
#include "UI/Shared/DesignSystem/SymbolImageProvider.hpp"
#include "UI/Shared/DesignSystem/Theme.hpp"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Replaces the alpha and does not multiply it, so a colour that is already translucent ends at
// exactly `alpha`. The argument is a copy; the caller's colour stays as it was.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// `top` drawn over the opaque `below`.
QColor over(const QColor& top, const QColor& below) {
    // Each channel is top × alpha + below × (1 − alpha): black at 0.5 over white gives mid grey.
    // The result is opaque whatever `top` was, so it can serve as `below` for the next layer.
    const double alpha = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * alpha + below.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + below.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + below.blueF() * (1 - alpha)));
}

// The WCAG 2 contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        // Undoes the sRGB curve, straight near black and a power above that, because luminance
        // adds up in linear light.
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        // The three weights add up to 1, so white has luminance 1 and black 0.
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    // The lighter colour goes on top whichever argument it was, so the order does not matter.
    // Black and white give 1.05 / 0.05 = 21, two equal colours give 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// An absolute tolerance, meant for sizes in pixels that come out of a multiplication and need not
// match their decimal form to the last bit.
bool near(double a, double b) {
    return std::abs(a - b) < 1e-3;
}

// A view of `qml` (imports included) on an engine that knows the app's modules.
// What an Image passes its provider for `url`, as the image loader cuts it.
QString providerId(const QUrl& url) {
    return url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
}

// QTRY_VERIFY for a helper that returns nothing on failure.
#define QTRY_VERIFY_WITH_TIMEOUT_RETURN(expr)                                                                \
    for (int waited = 0; !(expr) && waited < 5000; waited += 10) {                                           \
        QTest::qWait(10);                                                                                    \
    }

// Returns null when the QML has errors, which are logged, or when the window is not exposed in
// time; callers must check before using the view. The QML text has to bring its own imports.
std::unique_ptr<QQuickView> show(const QByteArray& qml) {
    auto view = std::make_unique<QQuickView>();
    addViewModules(*view->engine());
    // Owned by the view, so the component lives as long as the items made from it.
    auto* component = new QQmlComponent(view->engine(), view.get());
    // The text comes from memory and no such file is read; the address is what errors are reported
    // against and what relative paths would start from.
    component->setData(qml, QUrl::fromLocalFile(QStringLiteral("/fixture/Fixture.qml")));
    // Imports may still be loading after setData(). If the wait runs out, create() below gives
    // null and the errors are logged.
    QTRY_VERIFY_WITH_TIMEOUT_RETURN(!component->isLoading());
    QObject* root = component->create();
    if (!root) {
        qWarning() << component->errors();
        return nullptr;
    }
    // Hands the finished root to the view, which owns it from here on. The address is empty
    // because there is no source to load.
    view->setContent(QUrl(), component, root);
    view->show();
    // Mouse events and window grabs need an exposed window. The raw pointer is used in the
    // condition, before the view is moved out.
    return QTest::qWaitForWindowExposed(view.get()) ? std::move(view) : nullptr;
}

} // namespace

// The views under test (kept from moc, which cannot read raw strings).
#ifndef Q_MOC_RUN
namespace fixtures {
// Holds the cases of inheritance: "inner" sits two levels below the item that sets Large, "own"
// below a nearer one that sets Small, and "lone" outside both. Each reads the size through a
// binding, so it follows later changes. The aliases let the test reach items by id from C++.
const char* const chatTextTree = R"(
            import QtQuick
            import Kestrune.App
            import Kestrune.Shared
            Item {
                width: 100; height: 100
                property alias outer: outer
                property alias lone: lone
                Item {
                    id: outer
                    ChatText.size: Enums.Large
                    Item {
                        objectName: "middle"
                        Item { objectName: "inner"; property int size: ChatText.size }
                        Item {
                            ChatText.size: Enums.Small
                            Item { objectName: "own"; property int size: ChatText.size }
                        }
                    }
                }
                Item { id: lone; objectName: "lone"; property int size: ChatText.size }
            }
        )";
// The combinations that decide the colour: on without a tint, on with one, and neither.
const char* const glyphs = R"(
            import QtQuick
            import Kestrune.Shared
            Row {
                GlassGlyph { objectName: "on"; systemName: "circle"; isOn: true }
                GlassGlyph { objectName: "tinted"; systemName: "circle"; isOn: true; tint: "#ff0000" }
                GlassGlyph { objectName: "off"; systemName: "circle" }
            }
        )";
// The button's corner is at 40,20, and the tests aim their mouse positions from that. The tip is a
// child of the button, and clicks are counted on the root.
const char* const buttonWithTip = R"(
            import QtQuick
            import QtQuick.Controls
            import Kestrune.Shared
            Item {
                width: 120; height: 80
                property int clicks: 0
                GlassButton {
                    x: 40; y: 20
                    systemName: "xmark"
                    onClicked: parent.clicks += 1
                    HoverTip { text: "Close" }
                }
            }
        )";
// Pairs that differ in one property: a derived and a given corner radius, an inline and a footer
// badge, a short and a long count, a bar for either edge.
const char* const geometry = R"(
            import QtQuick
            import Kestrune.Shared
            Column {
                AppIcon { objectName: "icon"; side: 64 }
                AppIcon { objectName: "given"; side: 64; cornerRadius: 3 }
                CountBadge { objectName: "inline"; count: 7 }
                CountBadge { objectName: "footer"; count: 7; footer: true }
                CountBadge { objectName: "wide"; count: 123456 }
                ChromeBar { objectName: "top"; width: 200; height: 40; edge: "top" }
                ChromeBar { objectName: "bottom"; width: 200; height: 40; edge: "bottom" }
            }
        )";
const char* const ambient = R"(
            import QtQuick
            import Kestrune.Shared
            AmbientBackground { width: 400; height: 300 }
        )";
// Large enough that its corners and edges lie outside every glow.
const char* const wideAmbient = R"(
            import QtQuick
            import Kestrune.Shared
            AmbientBackground { width: 1600; height: 1200 }
        )";
} // namespace fixtures
#endif

// Tests of colours, fonts and image providers call the C++ types directly; the others load a
// fixture with show() and read its items back by objectName. Where there is a view, the harness is
// declared before it and is therefore destroyed after it.
class DesignSystemTest : public QObject {
    Q_OBJECT

  private slots:
    void themeColoursComeFromTheSchemePalette() {
        // Without an app model the theme starts out light and changes through setScheme() alone.
        Theme theme(nullptr);
        QVERIFY(!theme.dark());
        const QColor lightText = theme.primary();
        // The text roles are the primary colour with less alpha, not colours of their own, so they
        // shift with whatever they are drawn on.
        QCOMPARE(theme.secondary(), withAlpha(lightText, 0.76));
        QCOMPARE(theme.tertiary(), withAlpha(lightText, 0.68));
        QCOMPARE(theme.quaternary(), withAlpha(lightText, 0.12));
        QCOMPARE(theme.hairline(), withAlpha(lightText, 0.06));
        QCOMPARE(theme.canvas(), QColor::fromRgbF(0.90f, 0.91f, 0.94f));

        // Set up before both calls: the first changes the scheme and signals, the second sets the
        // same scheme again and must stay silent, which leaves a count of 1.
        QSignalSpy changed(&theme, &Theme::changed);
        theme.setScheme(Enums::ColorScheme::Dark);
        theme.setScheme(Enums::ColorScheme::Dark);
        QCOMPARE(changed.size(), 1);
        QVERIFY(theme.primary() != lightText);
        // The line needs twice its light alpha here, 0.12 against 0.06.
        QCOMPARE(theme.hairline(), withAlpha(theme.primary(), 0.12));
        QCOMPARE(theme.focusRing(), withAlpha(theme.accent(), 0.55));
        // In dark the canvas is simply the window's colour, while light has a canvas colour of its
        // own.
        QCOMPARE(theme.canvas(), theme.window());
        QCOMPARE(theme.wash(), withAlpha(Qt::white, 0.10));
        // A fresh theme is light, so this compares the two schemes' reds.
        QVERIFY(theme.red() != Theme(nullptr).red());
    }

    // Timestamps, status lines and hints are drawn in the secondary and tertiary roles, field
    // placeholders in tertiary or the palette's placeholder colour: each readable on every surface
    // text sits on, in both schemes.
    void informationalTextMeetsItsContrast_data() {
        QTest::addColumn<Enums::ColorScheme>("scheme");
        QTest::newRow("light") << Enums::ColorScheme::Light;
        QTest::newRow("dark") << Enums::ColorScheme::Dark;
    }

    void informationalTextMeetsItsContrast() {
        QFETCH(Enums::ColorScheme, scheme);
        Theme theme(nullptr);
        theme.setScheme(scheme);
        const QPalette palette = schemePalette(scheme);
        // Layers are flattened from the bottom up, since over() needs an opaque colour beneath.
        // The tinted canvas below is therefore three layers: window, canvas, tint.
        const QColor canvas = over(theme.canvas(), theme.window());
        // The order counts: the placeholder role is checked against the first three entries only,
        // so a new surface belongs at the end unless placeholders stand on it too.
        const std::vector<std::pair<const char*, QColor>> surfaces{
            {"window", theme.window()},
            {"field", palette.color(QPalette::Base)},
            {"canvas", canvas},
            {"canvas top", over(theme.canvasTop(), theme.window())},
            {"tinted canvas", over(theme.canvasTint(), canvas)},
            {"selected row", over(theme.selectedRow(), theme.window())},
            {"selected row on the canvas", over(theme.selectedRow(), canvas)},
        };
        // Placeholders stand in fields, on the window or the canvas only.
        const std::size_t fieldSurfaces = 3;
        // Name, colour, least ratio, and how many surfaces from the front of the list apply. Text
        // roles must reach 4.5 on all seven, placeholders 3.0 on three.
        const std::vector<std::tuple<const char*, QColor, double, std::size_t>> roles{
            {"secondary", theme.secondary(), 4.5, surfaces.size()},
            {"tertiary", theme.tertiary(), 4.5, surfaces.size()},
            {"placeholder", palette.color(QPalette::PlaceholderText), 3.0, fieldSurfaces},
        };
        for (const auto& [roleName, colour, least, surfaceCount] : roles) {
            for (std::size_t i = 0; i < surfaceCount; ++i) {
                const auto& [surfaceName, surface] = surfaces[i];
                // The roles are translucent, so the colour the eye gets differs per surface. It is
                // worked out first and then measured against that same surface.
                const double ratio = contrast(over(colour, surface), surface);
                // The data row names just the scheme, so the message adds the role, the surface
                // and the ratio reached.
                QVERIFY2(ratio >= least,
                         qPrintable(QStringLiteral("%1 on %2: %3:1")
                                        .arg(QLatin1String(roleName), QLatin1String(surfaceName))
                                        .arg(ratio, 0, 'f', 2)));
            }
        }
        // Still a step between the two roles.
        QVERIFY(theme.secondary().alphaF() > theme.tertiary().alphaF());
    }

    void themeFollowsTheAppModelsScheme() {
        AppHarness app;
        // Pins the starting point, so the result does not hang on the scheme the desktop happens
        // to have.
        app.model->setAppearance(Enums::Appearance::Light);
        Theme theme(app.model.get());
        QVERIFY(!theme.dark());
        QSignalSpy changed(&theme, &Theme::changed);
        app.model->setAppearance(Enums::Appearance::Dark);
        // One change of appearance must reach the theme as one signal: none would leave views
        // stale, two would update them twice.
        QCOMPARE(changed.size(), 1);
        QVERIFY(theme.dark());
    }

    void fontsHaveTheirSizesInPixels_data() {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("family");
        using S = Enums::DetailTextSize;
        const QString sans = QStringLiteral("DejaVu Sans");
        // The fonts are made while the table is filled, so a row holds the finished font and not
        // the call that makes it.
        QTest::newRow("large title") << Theme::largeTitle() << 26 << int(QFont::DemiBold) << sans;
        QTest::newRow("title2") << Theme::title2() << 17 << int(QFont::DemiBold) << sans;
        QTest::newRow("title3") << Theme::title3() << 15 << int(QFont::Normal) << sans;
        QTest::newRow("headline") << Theme::headline() << 13 << int(QFont::DemiBold) << sans;
        QTest::newRow("body") << Theme::body() << 13 << int(QFont::Normal) << sans;
        QTest::newRow("callout") << Theme::callout() << 12 << int(QFont::Normal) << sans;
        QTest::newRow("caption2") << Theme::caption2() << 10 << int(QFont::Normal) << sans;
        QTest::newRow("caption mono")
            << Theme::captionMono() << 10 << int(QFont::Normal) << QStringLiteral("DejaVu Sans Mono");
        // The decimals in the row names are the scaled sizes before rounding to whole pixels:
        // 12.98 becomes 13, 23.12 becomes 23, 11.7 becomes 12 and 27.2 becomes 27.
        QTest::newRow("caption at large, 12.98")
            << Theme::captionFont(S::Large) << 13 << int(QFont::Normal) << sans;
        QTest::newRow("title at xLarge, 23.12")
            << Theme::titleFont(S::XLarge) << 23 << int(QFont::DemiBold) << sans;
        QTest::newRow("body at small, 11.7") << Theme::bodyFont(S::Small) << 12 << int(QFont::Normal) << sans;
        QTest::newRow("heading 1 at xLarge, 27.2")
            << Theme::headingFont(1, S::XLarge) << 27 << int(QFont::DemiBold) << sans;
        // Levels just outside 1 to 6 must still give a usable font: both 0 and 7 fall back to 12
        // pixels at the medium size.
        QTest::newRow("heading 0 takes base 12")
            << Theme::headingFont(0, S::Medium) << 12 << int(QFont::DemiBold) << sans;
        QTest::newRow("heading 7 takes base 12")
            << Theme::headingFont(7, S::Medium) << 12 << int(QFont::DemiBold) << sans;
        QTest::newRow("code at large")
            << Theme::codeFont(S::Large) << 14 << int(QFont::Normal) << QStringLiteral("DejaVu Sans Mono");
    }

    void fontsHaveTheirSizesInPixels() {
        QFETCH(QFont, font);
        QFETCH(int, pixelSize);
        QFETCH(int, weight);
        QFETCH(QString, family);
        // pixelSize() is −1 for a font that was given its size in points, so this also proves that
        // pixels were set.
        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(int(font.weight()), weight);
        QCOMPARE(font.family(), family);
        // A second-level heading and a subtitle are the same font, so a change to one has to be
        // made to the other.
        QCOMPARE(Theme::headingFont(2, Enums::DetailTextSize::Large),
                 Theme::subtitleFont(Enums::DetailTextSize::Large));
        // 11 × 1.18 = 12.98: scaled() itself keeps the fraction, and rounding comes later, when
        // the font is made.
        QVERIFY(near(Theme::scaled(11, Enums::DetailTextSize::Large), 12.98));
    }

    void chatTextSizePassesToItemsBeneathUntilOneSetsItsOwn() {
        AppHarness app;
        auto view = show(fixtures::chatTextTree);
        QVERIFY(view);
        QQuickItem* root = view->rootObject();
        // Reads the fixture's own `size` property, whose binding has taken up the attached value,
        // so it shows what a QML item would see.
        auto sizeOf = [&](const char* name) {
            return root->findChild<QQuickItem*>(name)->property("size").toInt();
        };
        QCOMPARE(sizeOf("inner"), int(Enums::DetailTextSize::Large));
        QCOMPARE(sizeOf("own"), int(Enums::DetailTextSize::Small));
        QCOMPARE(sizeOf("lone"), int(Enums::DetailTextSize::Medium));

        auto* outer = root->property("outer").value<QQuickItem*>();
        // The attached property is found by its QML name, and that needs the item's context, where
        // the import makes ChatText known. A name that does not resolve makes write() return
        // false.
        QVERIFY(QQmlProperty(outer, QStringLiteral("ChatText.size"), qmlContext(outer))
                    .write(int(Enums::DetailTextSize::XLarge)));
        // The change passes through "middle", which sets nothing. "own" stays Small because a
        // nearer ancestor decides for it.
        QCOMPARE(sizeOf("inner"), int(Enums::DetailTextSize::XLarge));
        QCOMPARE(sizeOf("own"), int(Enums::DetailTextSize::Small));

        // Moved under another ancestor, an item takes that ancestor's size.
        auto* lone = root->property("lone").value<QQuickItem*>();
        // Changes the visual parent, the one the size is inherited through, and takes "lone" from
        // the default Medium to the XLarge set on `outer`.
        lone->setParentItem(root->findChild<QQuickItem*>("middle"));
        QCOMPARE(sizeOf("lone"), int(Enums::DetailTextSize::XLarge));

        // Torn down with its ancestors, an item announces nothing: its bindings would run on items
        // half destroyed (a crash when a long answer let its blocks go).
        auto* inner = root->findChild<QQuickItem*>("inner");
        // The false asks for the attached object that exists and creates none, so the spy listens
        // to the very one the binding uses. If it were absent the spy would be invalid, and the
        // count of 0 below would prove nothing.
        QSignalSpy announced(qmlAttachedPropertiesObject<ChatText>(inner, false), SIGNAL(sizeChanged()));
        QVERIFY(announced.isValid());
        // Takes "inner" down along with its ancestors. The spy is a separate object and can still
        // be asked afterwards.
        delete outer;
        QCOMPARE(announced.count(), 0);
    }

    void symbolsAreDrawnInTheAskedColour() {
        SymbolImageProvider provider;
        QSize size;
        // The id is cut from the address Symbol makes, so the writing of name and colour and the
        // reading of them are tested against each other.
        const QImage red = provider.requestImage(
            providerId(Symbol::url(QStringLiteral("circle.fill"), Qt::red)), &size, QSize(32, 32));
        QCOMPARE(size, QSize(32, 32));
        // The middle of a filled disc, away from its smoothed edge, so the colour has to match
        // exactly.
        QCOMPARE(red.pixelColor(16, 16), QColor(Qt::red));

        // A filled variant without its own drawing is the plain symbol; unknown names and paths draw nothing.
        QCOMPARE(SymbolImageProvider::symbolSource(QStringLiteral("doc.fill")),
                 SymbolImageProvider::symbolSource(QStringLiteral("doc")));
        // The counterpart of the fallback above: where a filled drawing exists it must not be
        // replaced by the plain one.
        QVERIFY(SymbolImageProvider::symbolSource(QStringLiteral("circle.fill")) !=
                SymbolImageProvider::symbolSource(QStringLiteral("circle")));
        QVERIFY(SymbolImageProvider::symbolSource(QStringLiteral("../Theme.qml")).isEmpty());
        const QImage unknown = provider.requestImage(QStringLiteral("no.such.symbol"), &size, QSize());
        // No size was asked for, so the image takes its default of 64 by 64. An unknown name still
        // gives an image of full size, only a transparent one.
        QCOMPARE(size, QSize(64, 64));
        QCOMPARE(unknown.pixelColor(32, 32).alpha(), 0);

        const QImage translucent = provider.requestImage(
            providerId(Symbol::url(QStringLiteral("circle.fill"), QColor(255, 255, 255, 128))), &size,
            QSize(8, 8));
        // One step of slack, as painting a translucent colour may round its alpha.
        QVERIFY(std::abs(translucent.pixelColor(4, 4).alpha() - 128) <= 1);
    }

    void glyphColourIsTheTintThenTheAccentWhenOn() {
        AppHarness app;
        auto view = show(fixtures::glyphs);
        QVERIFY(view);
        // Built on the same app model as the view, so expected and drawn colours come from the
        // same scheme.
        Theme theme(app.model.get());
        auto colourOf = [&](const char* name) {
            return view->rootObject()->findChild<QQuickItem*>(name)->property("foreground").value<QColor>();
        };
        QCOMPARE(colourOf("on"), theme.accent());
        QCOMPARE(colourOf("tinted"), QColor(Qt::red));
        // The expected value goes through a QColor as well, so both sides have lost the same
        // precision; a bare 0.85 would not compare equal.
        QCOMPARE(colourOf("off").alphaF(), withAlpha(theme.primary(), 0.85).alphaF());
        auto* image = view->rootObject()->findChild<QQuickItem*>("on")->findChild<QQuickItem*>("glyphImage");
        // The fixture asks for "circle", and the filled variant appears because the glyph is on.
        QCOMPARE(image->property("source").toUrl(),
                 Symbol::url(QStringLiteral("circle.fill"), theme.accent()));
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready: the engine has the symbol images
    }

    void aClickOnATooltipReachesTheButtonBeneath() {
        AppHarness app;
        auto view = show(fixtures::buttonWithTip);
        QVERIFY(view);
        // 17 pixels right of and below the button's corner. If the tip over the button took the
        // click for itself, the count would stay at 0.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(57, 37));
        QCOMPARE(view->rootObject()->property("clicks").toInt(), 1);
    }

    // A hover shows the design system's tip, in the window's colour in either scheme: not the style's
    // pale box.
    void aHoverShowsTheDesignSystemsTip() {
        AppHarness app;
        auto view = show(fixtures::buttonWithTip);
        QVERIFY(view);
        QQuickItem* tip = nullptr;
        // The tip has no objectName in the fixture, so it is found by class name. The engine adds
        // a suffix to the names of QML types, hence the test for the beginning only.
        for (QQuickItem* item : view->rootObject()->findChildren<QQuickItem*>()) {
            if (QByteArray(item->metaObject()->className()).startsWith("HoverTip")) {
                tip = item;
            }
        }
        QVERIFY(tip);
        // The popup is made on the first hover, so a button that is never pointed at does not pay
        // for one.
        QVERIFY(!tip->property("popup").value<QObject*>());
        // Both points lie on the button, 10 and 17 pixels in from its corner, so the pointer first
        // arrives and then moves within it.
        QTest::mouseMove(view.get(), QPoint(50, 30));
        QTest::mouseMove(view.get(), QPoint(57, 37));
        QObject* popup = nullptr;
        // The popup appears during the wait, so the pointer is fetched anew at each look; the &&
        // keeps a null one from being asked whether it is visible.
        QTRY_VERIFY((popup = tip->property("popup").value<QObject*>()) &&
                    popup->property("visible").toBool());
        QCOMPARE(popup->property("text").toString(), QStringLiteral("Close"));
        auto* background = popup->property("background").value<QQuickItem*>();
        // Follows the same app model, so its window colour changes along with the appearance set
        // in the loop, and the popup is compared with the current scheme each time.
        Theme expected(app.model.get());
        for (auto appearance : {Enums::Appearance::Light, Enums::Appearance::Dark}) {
            app.model->setAppearance(appearance);
            QTRY_COMPARE(background->property("color").value<QColor>(), expected.window());
        }
        // A point outside the button, whose corner is at 40,20, which ends the hover.
        QTest::mouseMove(view.get(), QPoint(2, 70));
        QTRY_VERIFY(!popup->property("visible").toBool());
    }

    void iconAndBadgeAndBarGeometry() {
        AppHarness app;
        auto view = show(fixtures::geometry);
        QVERIFY(view);
        auto item = [&](const char* name) { return view->rootObject()->findChild<QQuickItem*>(name); };
        // 64 × 0.2237 = 14.3168: the radius is a share of the icon's side, and the same share is
        // used for the tile image further down.
        QVERIFY(near(item("icon")->property("radius").toDouble(), 14.3168));
        // A given radius is taken as it stands, not scaled with the side.
        QCOMPARE(item("given")->property("radius").toDouble(), 3.0);
        auto* shadow = item("icon")->findChild<QQuickItem*>("shadow");
        // The shadow grows with the icon too: 64 × 0.08 = 5.12 for its blur and 64 × 0.04 = 2.56
        // for its offset.
        QVERIFY(near(shadow->property("radius").toDouble(), 5.12));
        QVERIFY(near(shadow->property("verticalOffset").toDouble(), 2.56));

        // The least sizes, 18 inline and 20 in a footer, keep a badge with one digit from becoming
        // narrower than it is high.
        QVERIFY(item("inline")->width() >= 18 && item("inline")->height() >= 18);
        QVERIFY(item("footer")->width() >= 20 && item("footer")->height() >= 20);
        QCOMPARE(
            item("inline")->findChild<QQuickItem*>("countText")->property("font").value<QFont>().pixelSize(),
            10);
        QCOMPARE(
            item("footer")->findChild<QQuickItem*>("countText")->property("font").value<QFont>().pixelSize(),
            11);
        // A long count widens the badge beyond its least size instead of being cut off.
        QVERIFY(item("wide")->width() > 18);

        // The rule lies on the side away from the named edge: half a pixel above the foot of a 40
        // pixel top bar, and at the very top of a bottom bar.
        QCOMPARE(item("top")->findChild<QQuickItem*>("rule")->y(), 39.5);
        QCOMPARE(item("bottom")->findChild<QQuickItem*>("rule")->y(), 0.0);
    }

    void ambientBackgroundAddsAWhiteGlowInLightOnly() {
        AppHarness app;
        // Set before the view is made, so the first count is taken in dark and the second shows
        // the change reaching a view already on screen.
        app.model->setAppearance(Enums::Appearance::Dark);
        auto view = show(fixtures::ambient);
        QVERIFY(view);
        auto visibleGlows = [&] {
            int count = 0;
            // Counts what is visible and not what exists, since a glow that is switched off can
            // still be in the tree.
            for (QQuickItem* glow : view->rootObject()->findChildren<QQuickItem*>("glow")) {
                count += glow->isVisible();
            }
            return count;
        };
        QVERIFY(app.model->colorScheme() == Enums::ColorScheme::Dark);
        QCOMPARE(visibleGlows(), 2);
        app.model->setAppearance(Enums::Appearance::Light);
        QCOMPARE(visibleGlows(), 3);
    }

    // The wash runs from the top-left corner to the bottom-right one: away from the glows each pixel
    // has the colour of its place along the diagonal, through the tint at the middle, over the canvas.
    void theAmbientWashRunsAlongTheDiagonal() {
        AppHarness app;
        app.model->setAppearance(Enums::Appearance::Light);
        auto view = show(fixtures::wideAmbient);
        QVERIFY(view);
        // A theme without a model is light, which matches the appearance set on the app above.
        const Theme theme(nullptr);
        const QImage shot = view->grabWindow();
        QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(1600, 1200));
        // The colour expected at `t` along the diagonal: top colour at 0, tint at 0.5, canvas at
        // 1. Each half is stretched to its own 0 to 1, so t = 0.25 and t = 0.75 both lie halfway
        // between their two stops.
        const auto expected = [&](double t) {
            const QColor from = t < 0.5 ? theme.canvasTop() : theme.canvasTint();
            const QColor to = t < 0.5 ? theme.canvasTint() : theme.canvas();
            const double f = t < 0.5 ? t * 2 : t * 2 - 1;
            const auto mix = [f](double a, double b) { return a + (b - a) * f; };
            const double alpha = mix(from.alphaF(), to.alphaF());
            const QColor under = theme.canvas();
            // Premultiplied, as the scene graph blends.
            const auto over = [&](double a, double b, double c) {
                // Each stop is weighted by its own alpha before mixing, so a nearly transparent
                // stop adds hardly any of its hue. What the mixed alpha leaves uncovered is filled
                // by the canvas beneath.
                return mix(a * from.alphaF(), b * to.alphaF()) + c * (1 - alpha);
            };
            return QColor::fromRgbF(over(from.redF(), to.redF(), under.redF()),
                                    over(from.greenF(), to.greenF(), under.greenF()),
                                    over(from.blueF(), to.blueF(), under.blueF()));
        };
        // Corners and edge points a pixel or two in from the border. They spread from t near 0 to
        // t near 1 and lie on both sides of the tint, so both halves of the gradient are sampled.
        const struct {
            int x;
            int y;
        } places[] = {{1, 1}, {1598, 1}, {1, 1198}, {1598, 1198}, {1598, 600}, {1, 600}, {800, 1198}};
        for (const auto& place : places) {
            // Projects the point onto the diagonal, whose squared length is 4,000,000. The
            // top-right place 1598,1 gives 2,558,000 / 4,000,000 = 0.6395, the bottom-left one
            // about 0.36; only in a square would both be near the middle.
            const double t = (place.x * 1600.0 + place.y * 1200.0) / (1600.0 * 1600.0 + 1200.0 * 1200.0);
            const QColor want = expected(t);
            const QColor got = shot.pixelColor(place.x, place.y);
            // Three steps of 255 per channel allow for rounding in the gradient and the blending,
            // yet would still show a wash running in another direction.
            const bool close = std::abs(got.red() - want.red()) <= 3 &&
                               std::abs(got.green() - want.green()) <= 3 &&
                               std::abs(got.blue() - want.blue()) <= 3;
            QVERIFY2(close, qPrintable(QStringLiteral("at %1,%2: %3, not %4")
                                           .arg(place.x)
                                           .arg(place.y)
                                           .arg(got.name(), want.name())));
        }
    }

    // A glow is its colour out to its solid part, then fades to nothing at its edge; an id that is no
    // fraction draws nothing.
    void aGlowFadesFromItsSolidPartToItsEdge() {
        GlowImageProvider provider;
        QSize size;
        // The solid part is 0.5 of a 100 pixel radius, so the glow is full out to 50 pixels from
        // the centre and fades between 50 and 100.
        const QImage glow =
            provider.requestImage(QStringLiteral("0.5?color=#ff2040c0"), &size, QSize(200, 200));
        QCOMPARE(size, QSize(200, 200));
        QCOMPARE(glow.pixelColor(100, 100), QColor(0x20, 0x40, 0xc0));
        QCOMPARE(glow.pixelColor(100 + 45, 100).alpha(), 255);
        // 75 pixels out is the middle of the fade, where an even one has an alpha of about 127;
        // the bounds leave room for rounding. At 95 pixels a tenth is left, about 25, which is
        // under the 30 asked for below.
        const int halfway = glow.pixelColor(100 + 75, 100).alpha();
        QVERIFY2(halfway > 100 && halfway < 155, qPrintable(QString::number(halfway)));
        QVERIFY(glow.pixelColor(100 + 95, 100).alpha() < 30);
        // The corner is about 141 pixels from the centre, well past the edge of the glow.
        QCOMPARE(glow.pixelColor(0, 0).alpha(), 0);
        // Not a number, above 1 and below 0: each is refused with a transparent image instead of
        // being forced into range.
        for (const char* id : {"x?color=#ff2040c0", "1.5?color=#ff2040c0", "-0.1?color=#ff2040c0"}) {
            const QImage none = provider.requestImage(QString::fromLatin1(id), &size, QSize(20, 20));
            QCOMPARE(none.pixelColor(10, 10).alpha(), 0);
        }
        // The fraction is written with four decimals, and the # of the colour is escaped as %23,
        // since a bare one would begin the fragment of the address and cut the colour off.
        QCOMPARE(Glow::url(0.25, QColor(0x20, 0x40, 0xc0)).toString(),
                 QStringLiteral("image://glow/0.2500?color=%23ff2040c0"));
    }

    // The icon's tile runs from deep blue at its bottom-left corner through teal at its middle to
    // apricot at its top-right one; its rounded corners are left transparent.
    void theIconTileIsARoundedDiagonalGradient() {
        IconTileImageProvider provider;
        QSize size;
        // The id is the corner radius as a share of the side: 0.2237 × 200 is about 45 pixels.
        const QImage tile = provider.requestImage(QStringLiteral("0.2237"), &size, QSize(200, 200));
        QCOMPARE(size, QSize(200, 200));
        // Hides the helper of the same name for numbers. It also demands full opacity, so a
        // translucent pixel of the right hue does not pass.
        const auto near = [](const QColor& got, const QColor& want) {
            return std::abs(got.red() - want.red()) <= 3 && std::abs(got.green() - want.green()) <= 3 &&
                   std::abs(got.blue() - want.blue()) <= 3 && got.alpha() == 255;
        };
        QVERIFY(near(tile.pixelColor(100, 100), QColor::fromRgbF(0.35f, 0.78f, 0.88f)));
        // This point lies 0.15 of the way from the bottom-left corner to the top-right one, which
        // is 0.3 of the way to the middle. Red is then 0.18 + 0.17 × 0.3 = 0.231, where 0.18 is
        // the corner's value and 0.35 the middle's.
        QVERIFY(near(tile.pixelColor(30, 170),
                     QColor::fromRgbF(0.18f + 0.17f * 0.3f, 0.22f + 0.56f * 0.3f, 0.55f + 0.33f * 0.3f)));
        for (const QPoint corner : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 199), QPoint(199, 199)}) {
            QCOMPARE(tile.pixelColor(corner).alpha(), 0);
        }
        // The middle of the top side is opaque, so the rounding takes away the corners and not the
        // whole border.
        QCOMPARE(tile.pixelColor(100, 0).alpha(), 255);
        // Not a number, more than half the side, and negative: a corner radius cannot exceed half
        // the side, so the limit here is tighter than the glow's.
        for (const char* id : {"x", "0.6", "-0.1"}) {
            QCOMPARE(provider.requestImage(QString::fromLatin1(id), &size, QSize(20, 20))
                         .pixelColor(10, 10)
                         .alpha(),
                     0);
        }
        QCOMPARE(IconTile::url(0.25).toString(), QStringLiteral("image://icontile/0.2500"));
    }
};

// Shows real windows and grabs their pixels, so it does not use the guiless variant of this macro.
KESTRUNE_APP_TEST_MAIN(tst_designsystem, DesignSystemTest)
#include "tst_designsystem.moc"

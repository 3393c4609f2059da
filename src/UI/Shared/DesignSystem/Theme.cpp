/*
 * Turns the app's colour and font descriptions into QColor and QFont values for the views. Colours
 * depend on the current scheme and the desktop palette for it, which setScheme replaces together
 * before announcing the change; with a model, the theme follows the model's scheme. Fonts ignore
 * the scheme: a chat text size selects a font spec, and the font method turns that spec into a
 * QFont.
 */
#include "UI/Shared/DesignSystem/Theme.hpp"

#include "App/AppModel.hpp"
#include "App/SchemePalette.hpp"

#include <QGuiApplication>
#include <QQmlEngine>

#include <cmath>

namespace kestrune {

namespace {

// The fixed colours of the two schemes: the hues the desktop has no palette role for.
struct FixedColours {
    // The tables below fill these by position, so a change of order here must be made there too.
    QColor red, orange, yellow, green, blue, purple;
};

// Both tables are built on the first call and live until the program ends, so the returned
// reference can be held.
const FixedColours& fixedColours(bool dark) {
    static const FixedColours light{QColor(0xff, 0x3b, 0x30), QColor(0xff, 0x95, 0x00),
                                    QColor(0xff, 0xcc, 0x00), QColor(0x34, 0xc7, 0x59),
                                    QColor(0x00, 0x7a, 0xff), QColor(0xaf, 0x52, 0xde)};
    static const FixedColours darkColours{QColor(0xff, 0x45, 0x3a), QColor(0xff, 0x9f, 0x0a),
                                          QColor(0xff, 0xd6, 0x0a), QColor(0x30, 0xd1, 0x58),
                                          QColor(0x0a, 0x84, 0xff), QColor(0xbf, 0x5a, 0xf2)};
    return dark ? darkColours : light;
}

// The text colour's opacity for the two informational roles (timestamps, status lines, hints and
// placeholders are drawn in them): at least 4.5:1 against every surface text sits on in either
// scheme, the window's canvas under its tint and glow and a selected sidebar row included, with
// secondary text still a step above tertiary.
double informationalOpacity(NamedColour role, bool dark) {
    // Any role but secondary gets the tertiary value; resolve asks for these two only.
    if (role == NamedColour::secondary) {
        return dark ? 0.70 : 0.76;
    }
    return dark ? 0.60 : 0.68;
}

// The pixel size of each text style; the styles do not follow the chat text size.
double styleSize(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    // Headline and body share a size and differ by the weight that the font method gives them.
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::caption:
    case TextStyle::caption2:
        return 10;
    }
    // Reached only by a value outside the enumerators; it gets the body size.
    return 13;
}

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
    case FontWeight::regular:
        return QFont::Normal;
    case FontWeight::medium:
        return QFont::Medium;
    case FontWeight::semibold:
        return QFont::DemiBold;
    case FontWeight::bold:
        return QFont::Bold;
    }
    return QFont::Normal;
}

} // namespace

// The palette is loaded here from the starting scheme because setScheme returns early when the
// model already has that scheme. This needs scheme_ to be declared before colours_, since members
// are initialised in declaration order. Without a model the theme stays on its starting scheme.
Theme::Theme(AppModel* model, QObject* parent) : QObject(parent), colours_(schemePalette(scheme_)) {
    if (model) {
        setScheme(model->colorScheme());
        // With this object as the context, the connection ends when either the theme or the model
        // is destroyed.
        connect(model, &AppModel::colorSchemeChanged, this,
                [this, model] { setScheme(model->colorScheme()); });
    }
}

Theme* Theme::create(QQmlEngine* engine, QJSEngine* script) {
    return new Theme(AppModel::create(engine, script));
}

void Theme::setScheme(Enums::ColorScheme scheme) {
    if (scheme == scheme_) {
        return;
    }
    // Both members are updated before the signal, so a handler that reads colours back gets the
    // new scheme throughout.
    scheme_ = scheme;
    colours_ = schemePalette(scheme);
    emit changed();
}

TWPalette Theme::palette() const {
    return TWPalette(dark() ? ColorScheme::dark : ColorScheme::light);
}

// One physical pixel in logical units: 0.5 at a device pixel ratio of 2. Qt gives the application
// the highest ratio among its screens. Before a GUI application exists the width is 1.
qreal Theme::hairlineWidth() {
    return qGuiApp ? 1.0 / qGuiApp->devicePixelRatio() : 1.0;
}

// This and the other palette roles name the Active group, so the colours do not change when the
// window loses focus.
QColor Theme::primary() const {
    return colours_.color(QPalette::Active, QPalette::Text);
}

QColor Theme::accent() const {
    return colours_.color(QPalette::Active, QPalette::Highlight);
}

QColor Theme::window() const {
    return colours_.color(QPalette::Active, QPalette::Window);
}

QColor Theme::selectedRow() const {
    QColor tint = accent();
    // This replaces the accent's alpha instead of scaling it, and the surface under the row shows
    // through.
    tint.setAlphaF(dark() ? 0.28f : 0.18f);
    return tint;
}

QColor Theme::purple() const {
    return fixedColours(dark()).purple;
}

// Picks a base colour and collects an opacity, then multiplies that into the base's alpha. An
// explicit sRGB colour is the same in both schemes, while a named one is looked up for the current
// scheme. Secondary at opacity 0.5 in the dark scheme, for example, is the text colour at 0.5 *
// 0.70 = 0.35.
QColor Theme::resolve(const Colour& colour) const {
    QColor base;
    double opacity = colour.opacity;
    if (const auto* srgb = std::get_if<Srgb>(&colour.base)) {
        base = QColor::fromRgbF(float(srgb->red), float(srgb->green), float(srgb->blue));
    } else {
        const FixedColours& fixed = fixedColours(dark());
        switch (std::get<NamedColour>(colour.base)) {
        case NamedColour::primary:
            base = primary();
            break;
        case NamedColour::secondary:
            base = primary();
            opacity *= informationalOpacity(NamedColour::secondary, dark());
            break;
        case NamedColour::tertiary:
            base = primary();
            opacity *= informationalOpacity(NamedColour::tertiary, dark());
            break;
        case NamedColour::quaternary:
            base = primary();
            opacity *= 0.12;
            break;
        case NamedColour::accent:
        case NamedColour::controlAccent:
            base = accent();
            break;
        case NamedColour::windowBackground:
            base = window();
            break;
        case NamedColour::white:
            base = Qt::white;
            break;
        case NamedColour::black:
            base = Qt::black;
            break;
        // Its alpha is already 0, so the multiplication below keeps it invisible whatever the
        // opacity.
        case NamedColour::clear:
            base = Qt::transparent;
            break;
        case NamedColour::red:
            base = fixed.red;
            break;
        case NamedColour::orange:
            base = fixed.orange;
            break;
        case NamedColour::yellow:
            base = fixed.yellow;
            break;
        case NamedColour::green:
            base = fixed.green;
            break;
        case NamedColour::blue:
            base = fixed.blue;
            break;
        }
    }
    // Multiplying keeps any transparency the desktop's own colour has.
    base.setAlphaF(float(base.alphaF() * opacity));
    return base;
}

// A value outside the enumerators falls back to medium, the size ChatText also gives when none is
// set.
TWDetailTextSize Theme::textSize(Enums::DetailTextSize size) {
    switch (size) {
    case Enums::DetailTextSize::Small:
        return TWDetailTextSize::small;
    case Enums::DetailTextSize::Medium:
        return TWDetailTextSize::medium;
    case Enums::DetailTextSize::Large:
        return TWDetailTextSize::large;
    case Enums::DetailTextSize::XLarge:
        return TWDetailTextSize::xLarge;
    }
    return TWDetailTextSize::medium;
}

// Builds a font in three steps: family by design, pixel size, then weight and slant.
QFont Theme::font(const FontSpec& spec) {
    QFont font;
    switch (spec.design) {
    case FontDesign::monospaced:
        font.setFamily(QStringLiteral("DejaVu Sans Mono"));
        // The hint guides Qt to a similar font when the named family is not installed.
        font.setStyleHint(QFont::Monospace);
        break;
    case FontDesign::serif:
        font.setFamily(QStringLiteral("DejaVu Serif"));
        font.setStyleHint(QFont::Serif);
        break;
    case FontDesign::standard:
    // The rounded design has no family of its own here and uses the standard one.
    case FontDesign::rounded:
        font.setFamily(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        break;
    }
    // A text style takes precedence over the point size, and either number is used as pixels.
    const double size = spec.textStyle ? styleSize(*spec.textStyle) : spec.pointSize;
    // Sizes round to the nearest whole pixel, 12.5 to 13, and stay at 1 or more because Qt rejects
    // a pixel size of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    FontWeight weight = spec.weight;
    // With both set, the style decides the weight and the spec's own weight is ignored.
    if (spec.textStyle && spec.styleWeight) {
        weight = *spec.textStyle == TextStyle::headline ? FontWeight::semibold : FontWeight::regular;
    }
    font.setWeight(qtWeight(weight));
    font.setItalic(spec.italic);
    return font;
}

// This and the named fonts below share one route: the size selects a spec and the font method
// resolves it, so rounding and family choice stay in one place.
QFont Theme::bodyFont(Enums::DetailTextSize size) {
    return font(textSize(size).bodyFont());
}
QFont Theme::secondaryFont(Enums::DetailTextSize size) {
    return font(textSize(size).secondaryFont());
}
QFont Theme::captionFont(Enums::DetailTextSize size) {
    return font(textSize(size).captionFont());
}
QFont Theme::miniFont(Enums::DetailTextSize size) {
    return font(textSize(size).miniFont());
}
QFont Theme::titleFont(Enums::DetailTextSize size) {
    return font(textSize(size).titleFont());
}
QFont Theme::subtitleFont(Enums::DetailTextSize size) {
    return font(textSize(size).subtitleFont());
}
QFont Theme::codeFont(Enums::DetailTextSize size) {
    return font(textSize(size).codeFont());
}
QFont Theme::smallCodeFont(Enums::DetailTextSize size) {
    return font(textSize(size).smallCodeFont());
}
QFont Theme::headingFont(int level, Enums::DetailTextSize size) {
    return font(markdownHeadingFont(level, textSize(size)));
}
// No rounding happens here, unlike in the font method, so a length may come back fractional.
double Theme::scaled(double base, Enums::DetailTextSize size) {
    return textSize(size).scaled(base);
}

} // namespace kestrune

/*
 * Builds a light or dark `QPalette` from a small set of colours and pushes it onto Qt Quick
 * windows. `schemePalette` picks the colour set and `build` spreads it over the palette's roles.
 * `applyScheme` then copies the result, by role and by group, into a Quick palette object and
 * assigns that object to the window and to the windows it owns. Nothing is kept between calls, and
 * only windows that exist at the time of the call are found.
 */
#include "App/SchemePalette.hpp"

#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickWindow>

#include <array>
#include <utility>

namespace kestrune {

namespace {

// Filled by designated initializers, which must follow the order of declaration. A colour left out
// would be an invalid `QColor`, with no compile error.
struct SchemeColours {
    QColor window, text, base, alternateBase, button, highlight, highlightedText, light, mid, dark,
        placeholder, link;
};

QPalette build(const SchemeColours& c) {
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Base, c.base);
    palette.setColor(QPalette::AlternateBase, c.alternateBase);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::Button, c.button);
    palette.setColor(QPalette::ButtonText, c.text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    palette.setColor(QPalette::Light, c.light);
    palette.setColor(QPalette::Midlight, c.light);
    palette.setColor(QPalette::Mid, c.mid);
    palette.setColor(QPalette::Dark, c.dark);
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::PlaceholderText, c.placeholder);
    palette.setColor(QPalette::ToolTipBase, c.base);
    palette.setColor(QPalette::ToolTipText, c.text);
    palette.setColor(QPalette::Link, c.link);
    // `setColor` without a group writes the active, inactive and disabled groups alike, so the
    // faded shade must be set after the calls above; set earlier, it would be overwritten with the
    // full text colour.
    QColor disabled = c.text;
    disabled.setAlphaF(0.35f);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

} // namespace

QPalette schemePalette(Enums::ColorScheme scheme) {
    if (scheme == Enums::ColorScheme::Dark) {
        return build({.window = QColor(0x1e, 0x1e, 0x20),
                      .text = QColor(0xec, 0xec, 0xee),
                      .base = QColor(0x16, 0x16, 0x18),
                      .alternateBase = QColor(0x26, 0x26, 0x29),
                      .button = QColor(0x2e, 0x2e, 0x32),
                      .highlight = QColor(0x3d, 0x7e, 0xf0),
                      .highlightedText = Qt::white,
                      .light = QColor(0x3a, 0x3a, 0x3e),
                      .mid = QColor(0x2a, 0x2a, 0x2d),
                      .dark = QColor(0x10, 0x10, 0x12),
                      .placeholder = QColor(0x8a, 0x8a, 0x90),
                      .link = QColor(0x6a, 0xa5, 0xff)});
    }
    // Any scheme other than `Dark` ends here, so the light colours are also the fallback.
    return build({.window = QColor(0xf4, 0xf4, 0xf6),
                  .text = QColor(0x1d, 0x1d, 0x1f),
                  .base = Qt::white,
                  .alternateBase = QColor(0xf0, 0xf0, 0xf2),
                  .button = QColor(0xfb, 0xfb, 0xfc),
                  .highlight = QColor(0x25, 0x63, 0xeb),
                  .highlightedText = Qt::white,
                  .light = Qt::white,
                  .mid = QColor(0xc8, 0xc8, 0xcc),
                  .dark = QColor(0x9a, 0x9a, 0xa0),
                  .placeholder = QColor(0x7a, 0x7a, 0x80),
                  .link = QColor(0x1a, 0x5f, 0xd6)});
}

void applyScheme(QQuickWindow& window, Enums::ColorScheme scheme) {
    const QPalette palette = schemePalette(scheme);
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    static constexpr std::array groups{std::pair{QPalette::Active, "active"},
                                       std::pair{QPalette::Inactive, "inactive"},
                                       std::pair{QPalette::Disabled, "disabled"}};
    // The colours are gathered on the palette of an item outside any window, then given to each
    // window in one assignment: every colour set on a window's own palette passes it down the
    // window's whole item tree.
    QQuickItem holder;
    // The palette object belongs to `holder`, so this pointer must not be kept after the function
    // returns.
    auto* gathered = holder.property("palette").value<QObject*>();
    for (int i = 0; i < roles.keyCount(); ++i) {
        const auto role = static_cast<QPalette::ColorRole>(roles.value(i));
        // `NColorRoles` is the number of roles, not a colour, yet the enum lists it among its
        // keys.
        if (role >= QPalette::NColorRoles) {
            continue;
        }
        // The palette object's properties are named after the colour roles, in lower camel case.
        QByteArray name = roles.key(i);
        // "WindowText" becomes "windowText". Only the first letter changes, and it changes in a
        // copy, since the key itself is constant.
        name[0] = static_cast<char>(QChar::toLower(static_cast<char16_t>(name[0])));
        for (const auto& [group, groupName] : groups) {
            // The groups are written one by one because `build` gives disabled text its own shade;
            // copying one group to the others would lose it.
            gathered->property(groupName).value<QObject*>()->setProperty(name, palette.color(group, role));
        }
    }
    const QVariant whole = QVariant::fromValue(gathered);
    window.setProperty("palette", whole);
    // The search is recursive, so windows owned by owned windows are reached in this one pass.
    for (QQuickWindow* owned : window.findChildren<QQuickWindow*>()) {
        owned->setProperty("palette", whole);
    }
}

} // namespace kestrune
